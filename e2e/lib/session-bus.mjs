// A session bus of the test's own, and the desktop's side of a status item on it (a stand-in
// StatusNotifierWatcher and a client of the item, both in sni.py). Everything started here is
// ended by its stop(), by PID.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { repoRoot, run, sleep, waitUntil } from './harness.mjs';

const SNI = join(repoRoot, 'e2e', 'lib', 'sni.py');
// Debian's Python: the one with the GObject bindings.
const PYTHON = '/usr/bin/python3';

async function ended(proc, exited) {
  if (await Promise.race([exited.then(() => true), sleep(3000).then(() => false)])) return;
  proc.kill('SIGKILL');
  await exited;
}

/**
 * A session bus of its own: dbus-run-session runs a shell that prints the bus address and its own
 * PID, then sleeps; ending that PID ends dbus-run-session and with it the bus.
 */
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
    env: { DBUS_SESSION_BUS_ADDRESS: line[2] },
    async stop() {
      try { process.kill(Number(line[1]), 'SIGTERM'); } catch { /* gone */ }
      await ended(proc, exited);
    },
  };
}

/**
 * A stand-in StatusNotifierWatcher on `bus`, holding the watcher's name once this resolves.
 * registrations(): [{ service, sender }] in the order the items registered.
 */
export async function startWatcher(bus) {
  const proc = spawn(PYTHON, [SNI, 'watcher'], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...bus.env } });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((res) => proc.on('exit', res));
  await waitUntil(() => /^ready$/m.test(out), 10000, 'the stand-in watcher').catch((e) => {
    proc.kill('SIGKILL');
    throw new Error(`${e.message}\n${out}`);
  });
  return {
    output: () => out,
    registrations: () => [...out.matchAll(/^registered (\S+) (\S+)$/gm)].map(([, service, sender]) => ({ service, sender })),
    async stop() {
      proc.kill('SIGTERM');
      await ended(proc, exited);
    },
  };
}

/** Runs one client command of sni.py against the item `service` on `bus`; resolves with its output. */
export async function sni(bus, ...args) {
  const r = await run(PYTHON, [SNI, ...args.map(String)], bus.env, 20000);
  if (r.code !== 0) throw new Error(`sni.py ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export const sniJson = async (bus, ...args) => JSON.parse(await sni(bus, ...args));
