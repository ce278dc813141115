// A Wayland desktop of the test's own: weston's headless back end drawing with pixman, with its
// screenshot interface enabled (--debug). No X server is involved. stop() ends it by PID.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, chmodSync, readdirSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, sleep, waitUntil } from './harness.mjs';

export async function startWeston({ width = 1024, height = 800 } = {}) {
  const runtime = mkdtempSync(join(tmpdir(), 'tunora-weston-'));
  chmodSync(runtime, 0o700);
  const socket = 'wayland-test';
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const proc = spawn('weston', ['--backend=headless-backend.so', '--use-pixman', `--socket=${socket}`,
    `--width=${width}`, `--height=${height}`, '--idle-time=0', '--debug'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((res) => proc.on('exit', res));
  // Ready once its desktop shell runs (the panel is drawn).
  await waitUntil(() => existsSync(join(runtime, socket)) && /launching '.*weston-desktop-shell'/.test(out), 15000, 'weston')
    .catch((e) => { proc.kill('SIGKILL'); throw new Error(`${e.message}\n${out}`); });
  const clientEnv = { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket };
  return {
    // For the program: a Wayland client of this compositor only, in its runtime folder (the web
    // processes' sandbox takes the display's socket from there). The socket goes by its full path.
    programEnv: { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: join(runtime, socket), GDK_BACKEND: 'wayland', DISPLAY: '' },
    output: () => out,
    /** A picture of the whole desktop, saved as `file`. */
    async screenshot(file) {
      const dir = mkdtempSync(join(tmpdir(), 'tunora-weston-shot-'));
      const r = await new Promise((res) => {
        const shooter = spawn('weston-screenshooter', [], { cwd: dir, env: { ...env, ...clientEnv }, stdio: 'ignore' });
        shooter.on('exit', (code) => res(code));
      });
      const [name] = readdirSync(dir).filter((f) => f.endsWith('.png'));
      if (r !== 0 || !name) throw new Error(`weston-screenshooter failed (${r})`);
      renameSync(join(dir, name), file);
      return file;
    },
    async stop() {
      proc.kill('SIGTERM');
      if (await Promise.race([exited.then(() => true), sleep(3000).then(() => false)])) return;
      proc.kill('SIGKILL');
      await exited;
    },
    run: (cmd, ...args) => run(cmd, args, clientEnv),
  };
}
