// Builds the benchmarks' helper programs (once per build directory, again when their source
// changes): the bare web view used as the yardstick, and the window frame counter.
import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../e2e/lib/harness.mjs';

function build(buildDir, name, packages) {
  const src = join(repoRoot, 'tools', name.replace('_', '-'), `${name}.c`);
  const bin = join(buildDir, name);
  if (!existsSync(bin) || statSync(bin).mtimeMs < statSync(src).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', ...packages], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-o', bin, src, ...flags]);
  }
  return bin;
}

export const bareWebView = (buildDir = join(repoRoot, 'build-test')) =>
  build(buildDir, 'bare_webview', ['gtk+-3.0', 'webkit2gtk-4.1']);

export const windowFrames = (buildDir = join(repoRoot, 'build-test')) =>
  build(buildDir, 'window_frames', ['x11', 'xdamage']);
