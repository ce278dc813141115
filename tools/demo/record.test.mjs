// The demo's record of leftovers: where it is kept, and that neither a planted record nor a
// record naming what the demo did not make gets a folder removed or a process signalled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  chmodSync, chownSync, existsSync, lstatSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RECORD_NAME, cleanUpEarlierRun, createRecord, processIdentity, recordFolder } from './record.mjs';

const asRoot = process.getuid() === 0;
const NOBODY = 65534;

/** A folder for one test, removed after it. */
function scratch(t, prefix = 'tunora-record-test-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** A child process as the demo would note it; ended after the test if still running. */
async function child(t) {
  const proc = spawn('sleep', ['600'], { stdio: 'ignore' });
  await once(proc, 'spawn');
  const exited = once(proc, 'exit');
  t.after(() => { if (proc.exitCode === null && proc.signalCode === null) process.kill(proc.pid, 'SIGKILL'); });
  return { identity: processIdentity(proc.pid), ended: () => proc.exitCode !== null || proc.signalCode !== null, exited };
}

/** A folder the demo itself would have made, directly under the temporary folder. */
function demoFolder(t) {
  const dir = scratch(t, 'tunora-demo-');
  writeFileSync(join(dir, 'station-1.mp3'), 'music');
  return dir;
}

test('the record is kept in the runtime folder only when that is private, else in a 0700 folder of the user\'s', async (t) => {
  const root = scratch(t);
  const make = (name, mode) => { const p = join(root, name); mkdirSync(p); chmodSync(p, mode); return p; };
  const privateRuntime = make('runtime-private', 0o700);
  const stateHome = join(root, 'state');
  const fallback = join(stateHome, 'tunora-demo');
  const linked = join(root, 'runtime-link');
  symlinkSync(privateRuntime, linked);
  // [what, XDG_RUNTIME_DIR, the folder chosen, only as root]
  const rows = [
    ['a private runtime folder', privateRuntime, privateRuntime],
    ['a runtime folder others may enter', make('runtime-open', 0o755), fallback],
    ['a runtime folder others may write', make('runtime-shared', 0o1777), fallback],
    ['a link to a private folder', linked, fallback],
    ['a relative runtime folder', 'runtime-private', fallback],
    ['no runtime folder', undefined, fallback],
    ['another user\'s runtime folder', (() => { const p = make('runtime-other', 0o700); if (asRoot) chownSync(p, NOBODY, NOBODY); return p; })(), fallback, true],
  ];
  for (const [what, runtime, chosen, rootOnly] of rows) {
    if (rootOnly && !asRoot) continue;
    assert.equal(recordFolder({ XDG_RUNTIME_DIR: runtime, XDG_STATE_HOME: stateHome }), chosen, what);
  }
  assert.equal(lstatSync(fallback).mode & 0o777, 0o700);
  chmodSync(fallback, 0o755);
  assert.equal(recordFolder({ XDG_STATE_HOME: stateHome }), fallback);
  assert.equal(lstatSync(fallback).mode & 0o777, 0o700, 'a loosened folder of the user\'s own is closed again');

  const record = createRecord(join(fallback, RECORD_NAME));
  record.save({ dirs: [] });
  assert.equal(lstatSync(join(fallback, RECORD_NAME)).mode & 0o777, 0o600);
  assert.throws(() => createRecord(join(fallback, RECORD_NAME)), { code: 'EEXIST' });
  record.remove();
  assert.ok(!existsSync(join(fallback, RECORD_NAME)));
});

test('a planted record is ignored: nothing it names is removed or signalled', async (t) => {
  const folder = scratch(t);
  chmodSync(folder, 0o700);
  const file = join(folder, RECORD_NAME);
  // [what, how the record file is made from its text, only as root]
  const rows = [
    ['writable by others', (text) => { writeFileSync(file, text); chmodSync(file, 0o666); }],
    ['writable by the group', (text) => { writeFileSync(file, text); chmodSync(file, 0o620); }],
    ['a link to a record elsewhere', (text) => { const real = join(scratch(t), 'real.json'); writeFileSync(real, text, { mode: 0o600 }); symlinkSync(real, file); }],
    ['another user\'s', (text) => { writeFileSync(file, text, { mode: 0o600 }); chownSync(file, NOBODY, NOBODY); }, true],
  ];
  for (const [what, plant, rootOnly] of rows) {
    if (rootOnly && !asRoot) continue;
    const dir = demoFolder(t);
    const proc = await child(t);
    plant(JSON.stringify({ node: proc.identity, children: [proc.identity], dirs: [dir] }));
    const heard = [];
    await cleanUpEarlierRun(file, { say: (line) => heard.push(line) });
    assert.ok(existsSync(join(dir, 'station-1.mp3')), `${what}: the folder is kept`);
    assert.ok(!proc.ended(), `${what}: the process lives`);
    assert.match(heard.join('\n'), /ignoring the record/, what);
    assert.ok(!existsSync(file), `${what}: the planted name is cleared for a record of the demo's own`);
  }

  // The same contents in a record the demo made itself are acted on.
  const dir = demoFolder(t);
  const proc = await child(t);
  createRecord(file).save({ node: proc.identity, children: [proc.identity], dirs: [dir] });
  await cleanUpEarlierRun(file);
  await proc.exited;
  assert.ok(!existsSync(dir));
  assert.ok(!existsSync(file));
});

test('a record of the demo\'s own touches only the folders and processes the demo made', async (t) => {
  const folder = scratch(t);
  chmodSync(folder, 0o700);
  const file = join(folder, RECORD_NAME);
  const elsewhere = scratch(t);

  const keptFolders = [];
  const keep = (what, path, rootOnly = false) => { if (!rootOnly || asRoot) keptFolders.push([what, path]); };
  const victim = scratch(t, 'victim-');
  writeFileSync(join(victim, 'letter.txt'), 'mine');
  keep('a folder without the demo\'s prefix', victim);
  const outside = join(elsewhere, 'tunora-demo-outside');
  mkdirSync(outside);
  keep('a prefixed folder outside the temporary folder', outside);
  const nested = join(demoFolder(t), 'tunora-demo-inner');
  mkdirSync(nested);
  keep('a prefixed folder inside another one', nested);
  const link = join(tmpdir(), `tunora-demo-link-${process.pid}`);
  symlinkSync(victim, link);
  t.after(() => rmSync(link, { force: true }));
  keep('a prefixed link to another folder', link);
  keep('a path that climbs out', `${demoFolder(t)}/../${victim.split('/').pop()}`);
  const others = demoFolder(t);
  if (asRoot) chownSync(others, NOBODY, NOBODY);
  keep('another user\'s prefixed folder', others, true);
  keep('the temporary folder itself', tmpdir());

  const proc = await child(t);
  const notStarted = [
    ['another start time', { ...proc.identity, start: String(Number(proc.identity.start) + 1) }],
    ['another executable', { ...proc.identity, exe: '/usr/bin/true' }],
    ['another boot', { ...proc.identity, boot: '00000000-0000-0000-0000-000000000000' }],
    ['another owner', { ...proc.identity, uid: process.getuid() + 1 }],
    ['only a process id', { pid: proc.identity.pid }],
    ['the first process', { pid: 1, start: '1', uid: 0, exe: '/sbin/init', boot: proc.identity.boot }],
  ];
  const own = demoFolder(t);
  const ownChild = await child(t);
  createRecord(file).save({
    node: notStarted[0][1],
    children: [...notStarted.map(([, p]) => p), ownChild.identity],
    dirs: [...keptFolders.map(([, p]) => p), own, 'relative/tunora-demo-x'],
  });
  const heard = [];
  await cleanUpEarlierRun(file, { say: (line) => heard.push(line) });
  await ownChild.exited;

  assert.ok(!proc.ended(), 'no process the demo did not start is signalled');
  for (const [what, path] of keptFolders) assert.ok(existsSync(path), `${what}: kept`);
  assert.ok(existsSync(join(victim, 'letter.txt')), 'nothing inside a linked folder is removed');
  assert.ok(!existsSync(own), 'the demo\'s own folder is removed');
  assert.match(heard.join('\n'), /leaving .*victim-.* alone/);
});
