// The demo's record of what one run started (processes, folders), so that a run that could not
// clean up (killed outright) is cleaned up by the next one. Nothing in it is taken on trust:
//
// - The record lives in a folder only the user can enter: the user's runtime folder
//   ($XDG_RUNTIME_DIR) when it is the user's own and closed to others, else
//   $XDG_STATE_HOME/tunora-demo (~/.local/state/tunora-demo), made with mode 0700. It is created
//   exclusively with mode 0600, and written through the descriptor that created it.
// - A record that is a link, not the user's own, or writable by group or others is ignored (and
//   its name removed from the private folder so that a fresh one can be created).
// - Only the demo's own folders are removed: directly under the temporary folder, named with one
//   of the demo's prefixes, a real folder (not a link) owned by the user.
// - Only processes the demo started are signalled: the same process id, start time, owner and
//   executable as noted when it was started, in the same boot; owned by the user unless the user
//   is root (a server started as root may have moved to a user of its own).
//
// Linux only (/proc).
import {
  chmodSync, closeSync, constants, fstatSync, ftruncateSync, lstatSync, mkdirSync, openSync,
  readFileSync, readdirSync, readlinkSync, rmSync, writeSync,
} from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { basename, dirname, isAbsolute, join, resolve } from 'node:path';

export const RECORD_NAME = 'tunora-demo.json';
/** The names the demo's folders under the temporary folder start with. */
export const FOLDER_PREFIXES = ['tunora-demo-', 'tunora-icecast-'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ownUid = () => process.getuid();

/** A real folder (not a link) of the user's own that no one else may enter. */
function isPrivateFolder(path) {
  try {
    const st = lstatSync(path);
    return st.isDirectory() && st.uid === ownUid() && (st.mode & 0o077) === 0;
  } catch {
    return false;
  }
}

/** The private folder the record is kept in (made when missing); throws when there is none. */
export function recordFolder(env = process.env) {
  const runtime = env.XDG_RUNTIME_DIR;
  if (runtime && isAbsolute(runtime) && isPrivateFolder(runtime)) return runtime;
  const state = env.XDG_STATE_HOME && isAbsolute(env.XDG_STATE_HOME) ? env.XDG_STATE_HOME : join(homedir(), '.local', 'state');
  const own = join(state, 'tunora-demo');
  mkdirSync(own, { recursive: true, mode: 0o700 });
  const st = lstatSync(own);
  if (st.isDirectory() && st.uid === ownUid() && (st.mode & 0o077) !== 0) chmodSync(own, 0o700);
  if (!isPrivateFolder(own)) throw new Error(`${own} is not a folder of this user's alone`);
  return own;
}

/**
 * The record at `file`, or null when there is none or it is not to be trusted (`warn` hears why;
 * the untrusted file's name is removed).
 */
export function readRecord(file, warn = () => {}) {
  let fd;
  try {
    fd = openSync(file, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    warn(`ignoring the record ${file}: ${e.code === 'ELOOP' ? 'it is a link' : e.message}`);
    rmSync(file, { force: true });
    return null;
  }
  try {
    const st = fstatSync(fd);
    const distrust = !st.isFile() ? 'it is not a plain file'
      : st.uid !== ownUid() ? 'it belongs to another user'
        : (st.mode & 0o022) !== 0 ? 'others may write it'
          : null;
    if (distrust) {
      warn(`ignoring the record ${file}: ${distrust}`);
      rmSync(file, { force: true });
      return null;
    }
    const value = JSON.parse(readFileSync(fd, 'utf8'));
    if (!value || typeof value !== 'object') throw new Error('not a JSON object');
    return value;
  } catch (e) {
    warn(`ignoring the record ${file}: ${e.message}`);
    rmSync(file, { force: true });
    return null;
  } finally {
    closeSync(fd);
  }
}

/** Creates the record exclusively (mode 0600); save(value) rewrites it, remove() ends it. */
export function createRecord(file) {
  const fd = openSync(file, constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW, 0o600);
  let open = true;
  return {
    save(value) {
      if (!open) return;
      const text = JSON.stringify(value, null, 2) + '\n';
      ftruncateSync(fd, 0);
      writeSync(fd, text, 0);
    },
    remove() {
      if (!open) return;
      open = false;
      closeSync(fd);
      rmSync(file, { force: true });
    },
  };
}

// ---- processes -------------------------------------------------------------------------------

export function bootId() {
  return readFileSync('/proc/sys/kernel/random/boot_id', 'utf8').trim();
}

/** { pid, start, uid, exe, boot } of a running process, or null (gone, or not readable). */
export function processIdentity(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const uid = Number(/^Uid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    // A binary replaced since it started (a rebuilt player) reads "PATH (deleted)".
    const exe = readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '');
    return { pid, start: fields[19], uid, exe, boot: bootId() };
  } catch {
    return null;
  }
}

/** The parent's process id, or null. */
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

/** The identities of the running children of `ppid`. */
export function childrenOf(ppid) {
  return readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number)
    .filter((pid) => parentOf(pid) === ppid)
    .map(processIdentity)
    .filter(Boolean);
}

/** True while the process `noted` names is the very one that was noted, and the user's. */
export function isStarted(noted) {
  if (!noted || typeof noted !== 'object' || !Number.isInteger(noted.pid) || noted.pid < 2) return false;
  if (noted.uid !== ownUid() && ownUid() !== 0) return false;
  const now = processIdentity(noted.pid);
  return now !== null && ['start', 'uid', 'exe', 'boot'].every((k) => now[k] === noted[k]);
}

/** Ends the processes that are still the ones noted: SIGTERM, then SIGKILL after `graceMs`. */
export async function endStarted(noted, graceMs = 3000) {
  const signal = (p, sig) => { try { if (isStarted(p)) process.kill(p.pid, sig); } catch { /* gone */ } };
  noted.forEach((p) => signal(p, 'SIGTERM'));
  const until = Date.now() + graceMs;
  while (noted.some(isStarted) && Date.now() < until) await sleep(100);
  noted.forEach((p) => signal(p, 'SIGKILL'));
}

// ---- folders ---------------------------------------------------------------------------------

/** A folder the demo made: directly under `tmp`, with a demo prefix, a real folder of the user's. */
export function isDemoFolder(path, tmp = tmpdir()) {
  if (typeof path !== 'string' || !isAbsolute(path) || resolve(path) !== path) return false;
  if (dirname(path) !== resolve(tmp)) return false;
  const name = basename(path);
  if (!/^[A-Za-z0-9._-]+$/.test(name) || !FOLDER_PREFIXES.some((p) => name.startsWith(p) && name.length > p.length)) return false;
  try {
    const st = lstatSync(path);
    return st.isDirectory() && st.uid === ownUid();
  } catch {
    return false;
  }
}

function existsAsIs(path) {
  try {
    lstatSync(path);
    return true;
  } catch {
    return false;
  }
}

/** Removes the folders that are the demo's own; others are left alone (and named to `warn`). */
export function removeDemoFolders(paths, { tmp = tmpdir(), warn = () => {} } = {}) {
  for (const path of paths) {
    if (typeof path === 'string' && !existsAsIs(path)) continue;   // already gone
    if (isDemoFolder(path, tmp)) rmSync(path, { recursive: true, force: true });
    else warn(`leaving ${path} alone: not a folder this demo made`);
  }
}

// ---- an earlier run --------------------------------------------------------------------------

/** Ends and removes what an earlier run noted in `file` and could not clean up, then the record. */
export async function cleanUpEarlierRun(file, { say = () => {}, tmp = tmpdir() } = {}) {
  const record = readRecord(file, say);
  if (!record) return;
  if (isStarted(record.node)) {
    say(`ending the earlier demo still running (process ${record.node.pid})`);
    await endStarted([record.node], 15000);
  }
  const left = (Array.isArray(record.children) ? record.children : []).filter(isStarted);
  if (left.length) say(`ending ${left.length} process(es) an earlier demo left behind`);
  await endStarted(left);
  removeDemoFolders(Array.isArray(record.dirs) ? record.dirs : [], { tmp, warn: say });
  rmSync(file, { force: true });
}
