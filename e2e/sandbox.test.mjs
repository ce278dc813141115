// The web content runs sandboxed: each web process lives in namespaces of its own (process ids,
// network, mounts, host name) and sees none of the host's temporary files, while the page,
// its bridge and its requests work as before. Where the sandbox cannot be made, the program
// stops at start with the reason on standard error, before any window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readlinkSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, startDisplay, run, waitUntil, defaultBin } from './lib/harness.mjs';

// IPC stays shared: the X server's shared-memory images need it.
const NAMESPACES = ['pid', 'net', 'mnt', 'uts'];

/** The PIDs of the program's web processes (descendants of `pid` named WebKitWebProcess). */
async function webProcesses(pid) {
  const r = await run('ps', ['-e', '-o', 'pid=,ppid=,comm=']);
  const rows = r.stdout.trim().split('\n').map((l) => l.trim().split(/\s+/));
  const family = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of rows) {
      if (family.has(Number(parent)) && !family.has(Number(child))) { family.add(Number(child)); grew = true; }
    }
  }
  return rows.filter(([child, , comm]) => family.has(Number(child)) && comm.startsWith('WebKitWebProces'))
    .map(([child]) => Number(child));
}

const namespacesOf = (pid) => Object.fromEntries(NAMESPACES.map((ns) => [ns, readlinkSync(`/proc/${pid}/ns/${ns}`)]));

test('the web process runs in namespaces of its own and sees none of the host\'s temporary files', async (t) => {
  const marker = join(tmpdir(), `tunora-sandbox-marker-${process.pid}`);
  writeFileSync(marker, 'host only');
  t.after(() => rmSync(marker, { force: true }));
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());

  const [web] = await waitUntil(async () => {
    const found = await webProcesses(app.pid);
    return found.length > 0 && found;
  }, 10000, 'the web process');
  const host = namespacesOf(app.pid);
  const sandboxed = namespacesOf(web);
  for (const ns of NAMESPACES) assert.notEqual(sandboxed[ns], host[ns], `the web process shares the host's ${ns} namespace`);
  // Its own view of the file system: the host's /tmp is not there.
  assert.equal(existsSync(`/proc/${web}/root${marker}`), false, 'the web process sees the host\'s /tmp');
  assert.equal(existsSync(marker), true);

  // The page inside works as before: its bridge answers.
  assert.deepEqual(await app.invoke('window.title'), { ok: 'Tunora' });
  const identity = await app.invoke('get_installation_id');
  assert.equal(typeof identity.ok?.installationId, 'string', JSON.stringify(identity));
});

test('where the sandbox cannot be made the program stops at start, saying why, before a window', async (t) => {
  // A stand-in bubblewrap that fails as it does on a system without user namespaces, put over the
  // real one in a mount namespace of the program's own (needs the right to make one: root).
  if ((await run('unshare', ['-m', 'true'])).code !== 0) {
    t.skip('no mount namespace can be made here');
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), 'tunora-no-sandbox-'));
  const fake = join(dir, 'bwrap');
  const said = 'bwrap: No permissions to create new namespace, likely because the kernel does not allow non-privileged user namespaces.';
  writeFileSync(fake, `#!/bin/sh\necho '${said}' >&2\nexit 1\n`);
  chmodSync(fake, 0o755);
  const display = await startDisplay({ wm: false });
  t.after(() => display.stop());

  const app = await startProgram({
    display, webdriver: false, bin: 'unshare',
    args: ['-m', 'sh', '-c', `mount --bind ${fake} /usr/bin/bwrap && exec "$0"`, defaultBin],
  });
  t.after(() => app.stop());
  const exit = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('still running'), 20000))]);
  assert.deepEqual(exit, { code: 1, signal: null }, app.output());
  assert.match(app.output(), new RegExp(`^error while running tunora application: the web content sandbox cannot start: ${said.replace(/[.()]/g, '\\$&')}$`, 'm'));
  // It stopped before the web view started a process: no page ever ran, and WebKit's own
  // assertion on a web process that did not start never came.
  assert.doesNotMatch(app.output(), /readPIDFromPeer|CONSOLE/);
});
