// The self-update of the real program, built against a local endpoint (scripts/test passes
// https://127.0.0.1:47830/wavefold/latest.json and a key made for the test build): a local HTTPS
// server under a test certificate authority offers 1.0.1 as a real Debian package signed by
// minisign; the program trusts the authority through SSL_CERT_FILE. A stand-in xdg-open first on
// PATH records what the program hands to the desktop. Also: process.restart brings the program
// up again with the same arguments.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { defaultBin, startProgram, waitUntil, sleep } from './lib/harness.mjs';
import { startLoopStream } from './lib/icecast.mjs';

const PORT = 47830;
const ENDPOINT = `https://127.0.0.1:${PORT}/wavefold/latest.json`;
const keyDir = join(dirname(defaultBin), 'update-test-key');
const configured = existsSync(join(keyDir, 'key.sec')) && readFileSync(defaultBin).includes(ENDPOINT);
const skip = configured ? false : 'the test build has no local update endpoint (build it with scripts/test)';

const work = mkdtempSync(join(tmpdir(), 'tunora-update-'));
const sh = (cmd, args, opts = {}) => execFileSync(cmd, args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'], ...opts });

/** A certificate authority of this test and a server certificate for 127.0.0.1 signed by it. */
function makePki() {
  sh('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Tunora update test CA']);
  sh('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1']);
  writeFileSync(join(work, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  sh('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
    '-days', '2', '-extfile', 'ext.cnf']);
  return { ca: join(work, 'ca.pem'), key: readFileSync(join(work, 'server.key')), cert: readFileSync(join(work, 'server.pem')) };
}

/** A real Debian package of version 1.0.1, made by dpkg-deb. */
function makeDeb() {
  const root = join(work, 'deb-root');
  mkdirSync(join(root, 'DEBIAN'), { recursive: true });
  mkdirSync(join(root, 'usr/share/doc/tunora'), { recursive: true });
  writeFileSync(join(root, 'DEBIAN/control'),
    'Package: tunora\nVersion: 1.0.1\nArchitecture: amd64\nMaintainer: velmark <support@tunora.app>\nDescription: update test\n');
  writeFileSync(join(root, 'usr/share/doc/tunora/README'), 'Tunora 1.0.1\n');
  sh('dpkg-deb', ['--build', '--root-owner-group', root, join(work, 'tunora_1.0.1_amd64.deb')]);
  return readFileSync(join(work, 'tunora_1.0.1_amd64.deb'));
}

/**
 * Base64 of minisign's signature file for `file`, made with the secret key `secret`; its trusted
 * comment names the file and version 1.0.1, as a release's does.
 */
function sign(file, secret) {
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${basename(file)}\tversion:1.0.1`;
  sh('minisign', ['-S', '-s', secret, '-m', file, '-x', `${file}.minisig`, '-t', comment]);
  return readFileSync(`${file}.minisig`).toString('base64');
}

let pki, deb, goodSignature, otherSignature;
if (configured) {
  pki = makePki();
  deb = makeDeb();
  const debFile = join(work, 'tunora_1.0.1_amd64.deb');
  goodSignature = sign(debFile, join(keyDir, 'key.sec'));
  sh('minisign', ['-G', '-W', '-p', 'other.pub', '-s', 'other.sec']);
  otherSignature = sign(debFile, join(work, 'other.sec'));
}

/** The update endpoint and the package, offering 1.0.1 with `signature`; records the requests. */
async function startUpdateServer(signature) {
  const requests = [];
  const server = https.createServer({ key: pki.key, cert: pki.cert }, (req, res) => {
    requests.push({ path: req.url, accept: req.headers.accept, agent: req.headers['user-agent'] });
    if (req.url === '/wavefold/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({
        version: 'v1.0.1', notes: 'Bolje', pub_date: '2026-12-16T08:00:00Z',
        platforms: { 'linux-x86_64-deb': { url: `https://127.0.0.1:${PORT}/tunora_1.0.1_amd64.deb`, signature } },
      }));
    } else if (req.url === '/tunora_1.0.1_amd64.deb') {
      res.writeHead(200, { 'Content-Type': 'application/vnd.debian.binary-package', 'Content-Length': deb.length });
      res.end(deb);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r, e) => server.once('error', e).listen(PORT, '127.0.0.1', r));
  return { requests, stop: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) };
}

/** A folder with a stand-in xdg-open that records its arguments and the file. */
function standInOpener(name) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  const record = join(dir, 'record');
  const temp = join(dir, 'tmp');
  mkdirSync(temp);
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh
cp "$1" "${record}.file"
printf '%s\\n' "$@" > "${record}.tmp" && mv "${record}.tmp" "${record}"
`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  return { dir, record, temp };
}

/** The tray host's icon windows in an `xwininfo -tree` listing (its own helper windows are 1x1). */
const trayClientsIn = (tree) => [...tree.matchAll(/\)\s+(\d+)x(\d+)[+-]/g)].filter(([, w, h]) => w !== '1' || h !== '1').length;

async function trayClients(app) {
  let tree = '';
  for (const id of (await app.x('xdotool', 'search', '--class', 'trayer')).stdout.trim().split('\n').filter(Boolean))
    tree += (await app.x('xwininfo', '-id', id, '-tree')).stdout;
  return trayClientsIn(tree);
}

async function startUpdatingProgram(opener, extra = {}) {
  return startProgram({
    tray: true,
    env: { SSL_CERT_FILE: pki.ca, PATH: `${opener.dir}:${process.env.PATH}`, TMPDIR: opener.temp },
    // The confirmation dialog comes 5 s after start: no script may run into it while the page settles.
    settle: false,
    ...extra,
  });
}

/** The text of the page's open confirmation dialog, or null while there is none. */
async function alertText(app) {
  try {
    return await app.driver.cmd('GET', '/alert/text');
  } catch {
    return null;
  }
}

test('the update prompt appears 5 s after start with 1.0.1; declining changes nothing', { skip }, async (t) => {
  const server = await startUpdateServer(goodSignature);
  t.after(() => server.stop());
  const opener = standInOpener('decline');
  const app = await startUpdatingProgram(opener);
  t.after(() => app.stop());

  const text = await waitUntil(() => alertText(app), 30000, 'the confirmation dialog');
  const after = Date.now() - app.started;
  assert.equal(text, 'Dostupna je nova verzija (1.0.1). Želite li da ažurirate sada?');
  assert.ok(after >= 5000, `the dialog came ${after} ms after start`);
  assert.deepEqual(server.requests, [
    { path: '/wavefold/latest.json', accept: 'application/json', agent: 'tunora-updater/1.0' },
  ]);

  await app.driver.cmd('POST', '/alert/dismiss', {});
  // The pause is the point: nothing may be downloaded or opened, nor asked again, during it.
  await sleep(3000);
  assert.equal(app.program.done, false, 'the program keeps running');
  assert.equal(await app.execute('return document.title'), 'Tunora');
  assert.equal(server.requests.length, 1, 'nothing downloaded');
  assert.equal(existsSync(opener.record), false, 'nothing opened');
  assert.equal(await alertText(app), null, 'asked once');
});

test('accepting downloads, verifies and opens the package; then the program ends with 0 and its tray icon leaves', { skip }, async (t) => {
  const server = await startUpdateServer(goodSignature);
  t.after(() => server.stop());
  const opener = standInOpener('accept');
  const app = await startUpdatingProgram(opener);
  t.after(() => app.stop());
  await waitUntil(async () => (await trayClients(app)) > 0, 15000, 'the tray icon');

  assert.match(await waitUntil(() => alertText(app), 30000, 'the confirmation dialog'), /\(1\.0\.1\)/);
  await app.driver.cmd('POST', '/alert/accept', {});

  const exit = await Promise.race([app.exited, sleep(30000).then(() => 'still running')]);
  assert.deepEqual(exit, { code: 0, signal: null }, app.output());
  await waitUntil(() => existsSync(opener.record), 5000, 'the stand-in opener');
  const [opened, ...rest] = readFileSync(opener.record, 'utf8').trim().split('\n');
  assert.deepEqual(rest, [], 'one argument: the package');
  assert.match(opened, /\/Tunora-1\.0\.1-updater-[^/]+\/Tunora-1\.0\.1-installer\.deb$/);
  assert.ok(opened.startsWith(opener.temp + '/'), opened);
  assert.ok(readFileSync(`${opener.record}.file`).equals(deb), 'the verified package as served');
  // The package is opened first; the program ends only once that has started, and its icon leaves.
  await waitUntil(async () => (await trayClients(app)) === 0, 5000, 'the tray host to drop the icon');
  assert.deepEqual(server.requests.map((r) => [r.path, r.accept, r.agent]), [
    ['/wavefold/latest.json', 'application/json', 'tunora-updater/1.0'],
    ['/tunora_1.0.1_amd64.deb', 'application/octet-stream', 'tunora-updater/1.0'],
  ]);
});


test('a package signed by another key is never opened; the failure is logged and the program keeps playing', { skip }, async (t) => {
  const stream = await startLoopStream(work);
  t.after(() => stream.stop());
  const server = await startUpdateServer(otherSignature);
  t.after(() => server.stop());
  const opener = standInOpener('other-key');
  const app = await startUpdatingProgram(opener);
  t.after(() => app.stop());

  await app.execute(`window.__updateTestAudio = new Audio(arguments[0]); window.__updateTestAudio.play();`, [stream.url]);
  // A script run while the prompt is open dismisses it (WebDriver's default), so this wait ends
  // at the prompt as well; the stream's playing is checked again after the failure.
  await waitUntil(async () => (await alertText(app)) ?? app.execute('const a = window.__updateTestAudio; return !a.paused && a.currentTime > 0.5'),
    30000, 'the stream to play or the prompt');

  await waitUntil(() => alertText(app), 30000, 'the confirmation dialog');
  await app.driver.cmd('POST', '/alert/accept', {});
  await app.waitForOutput(/CONSOLE ERROR Auto-update greška: the package was signed with a different key/, 30000);
  assert.ok(server.requests.some((r) => r.path === '/tunora_1.0.1_amd64.deb'), 'the package was downloaded');

  const before = await app.execute('return window.__updateTestAudio.currentTime');
  await waitUntil(async () => (await app.execute('return window.__updateTestAudio.currentTime')) > before + 1, 15000, 'the stream to go on playing');
  assert.equal(app.program.done, false);
  assert.equal(existsSync(opener.record), false, 'nothing opened');
  assert.deepEqual(readdirSync(opener.temp).filter((n) => n.startsWith('Tunora-')), [], 'nothing written');
});

test('an installer that cannot be started ends nothing: the install call fails with the reason and the program keeps playing', { skip }, async (t) => {
  const stream = await startLoopStream(work);
  t.after(() => stream.stop());
  const server = await startUpdateServer(goodSignature);
  t.after(() => server.stop());
  // The program's search path holds no desktop opener at all (only the WebDriver the test drives
  // it with, which is started with the same environment).
  const opener = standInOpener('no-opener');
  const bare = join(opener.dir, 'bare');
  mkdirSync(bare);
  symlinkSync(execFileSync('sh', ['-c', 'command -v WebKitWebDriver'], { encoding: 'utf8' }).trim(), join(bare, 'WebKitWebDriver'));
  const app = await startUpdatingProgram(opener, { env: { SSL_CERT_FILE: pki.ca, PATH: bare, TMPDIR: opener.temp } });
  t.after(() => app.stop());

  await app.execute(`window.__updateTestAudio = new Audio(arguments[0]); window.__updateTestAudio.play();`, [stream.url]);
  // A script run while the prompt is open dismisses it, so this wait ends at the prompt as well.
  await waitUntil(async () => (await alertText(app)) ?? app.execute('const a = window.__updateTestAudio; return !a.paused && a.currentTime > 0.5'),
    30000, 'the stream to play or the prompt');
  await waitUntil(() => alertText(app), 30000, 'the confirmation dialog');
  await app.driver.cmd('POST', '/alert/accept', {});
  await app.waitForOutput(/CONSOLE ERROR Auto-update greška: the installer could not be started: No such file or directory \(os error 2\)/, 30000);

  const before = await app.execute('return window.__updateTestAudio.currentTime');
  await waitUntil(async () => (await app.execute('return window.__updateTestAudio.currentTime')) > before + 1, 15000, 'the stream to go on playing');
  assert.equal(app.program.done, false, 'the program runs on');
  assert.ok((await trayClients(app)) > 0, 'the tray icon is still there');
});

/** Processes whose command line is exactly `argv`. */
function processesWith(argv) {
  const wanted = argv.join('\0') + '\0';
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8') === wanted;
    } catch {
      return false;
    }
  }).map(Number);
}

test('process.restart from the page brings up a new process with the same arguments', async (t) => {
  const args = [`--e2e-restart-${process.pid}`, 'two words', ''];
  const app = await startProgram({ args, tray: true });
  t.after(() => app.stop());
  const argv = [app.bin, ...args];
  assert.deepEqual(processesWith(argv), [app.pid]);

  // Called after this script has answered: the page goes with the process.
  await app.execute(`setTimeout(() => window.__TUNORA_IPC__.invoke('process.restart', {}), 300); return true`);
  assert.deepEqual(await Promise.race([app.exited, sleep(15000).then(() => 'still running')]), { code: 0, signal: null });
  const [successor] = await waitUntil(() => { const p = processesWith(argv); return p.length ? p : false; }, 15000, 'the new process');
  t.after(() => { try { process.kill(successor, 'SIGTERM'); } catch { /* gone */ } });
  assert.notEqual(successor, app.pid);
  // The new copy is the program itself: its window comes up.
  await waitUntil(async () => (await app.x('xdotool', 'search', '--pid', String(successor), '--name', '^Tunora$')).stdout.trim() !== '',
    30000, 'the new window');
  process.kill(successor, 'SIGTERM');
  await waitUntil(() => !existsSync(`/proc/${successor}`) || readFileSync(`/proc/${successor}/stat`, 'utf8').split(' ')[2] === 'Z', 10000, 'the new process to end');
});
