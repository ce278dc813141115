// A session bus of a test's own: dbus-run-session runs a shell that prints the bus address and
// its own PID, then sleeps; ending that PID ends dbus-run-session and with it the bus.
import { spawn } from 'node:child_process';
import { sleep, waitUntil } from './harness.mjs';

/** Starts the bus; resolves with { address, stop() }. */
export async function startPrivateBus() {
  const proc = spawn('dbus-run-session', ['--', 'sh', '-c', 'echo "$$ $DBUS_SESSION_BUS_ADDRESS"; exec sleep 3600'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let said = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { said += d; });
  const exited = new Promise((res) => proc.on('exit', res));
  const line = await waitUntil(() => out.match(/^(\d+) (\S+)\n/), 10000, 'the private bus').catch((e) => {
    proc.kill('SIGKILL');
    throw new Error(`${e.message}\n${out}${said}`);
  });
  return {
    address: line[2],
    async stop() {
      try { process.kill(Number(line[1]), 'SIGTERM'); } catch { /* gone */ }
      if (await Promise.race([exited.then(() => true), sleep(3000).then(() => false)])) return;
      proc.kill('SIGKILL');
    },
  };
}
