// Builds the bare web view used as the yardstick of the benchmarks (once per build directory).
import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../e2e/lib/harness.mjs';

export function bareWebView(buildDir = join(repoRoot, 'build-test')) {
  const src = join(repoRoot, 'tools', 'bare-webview', 'bare_webview.c');
  const bin = join(buildDir, 'bare_webview');
  if (!existsSync(bin) || statSync(bin).mtimeMs < statSync(src).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-o', bin, src, ...flags]);
  }
  return bin;
}
