// The program worked from the keyboard alone, and read by a screen reader: every control without
// visible text is in the accessibility tree with its name and role, the volume slider reports
// its value; Tab reaches play and Space starts the station (the card shows its song); Enter opens
// the channel list with the focus in it, Escape closes it and the focus goes back to its button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, startProgram, waitUntil, repoRoot } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';

const SERVICE_PORT = 47801;
const LOOPBACK_ONLY = { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' };

/** A session bus of the test's own (the accessibility bus is started on it when first asked for). */
async function sessionBus(t) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => { try { process.kill(daemon.pid); } catch { /* gone */ } });
  let out = '';
  daemon.stdout.on('data', (d) => { out += d; });
  return waitUntil(() => out.includes('\n') && out.trim(), 10000, 'the session bus');
}

test('every control is named for a screen reader and the card works from the keyboard', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'tunora-keys-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const stream = await startShoutcastFake({ song: 'Tastatura Bend - Razmak', audio: await makeTestMp3(dir) });
  t.after(() => stream.close());
  const service = await waitUntil(() => startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [
      { id: 31, name: 'Radio Tastatura', streamUrl: `${stream.url}/stream`, apiUrl: stream.url, apiType: 'shoutcast', genre: 'POP', quality: '128k MP3', country: 'Srbija' },
      { id: 32, name: 'Drugi Radio', streamUrl: `${stream.url}/stream`, apiUrl: stream.url, apiType: 'shoutcast', genre: 'ROCK', quality: '128k MP3', country: 'Hrvatska' },
    ],
  }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  t.after(() => service.close());
  const bus = await sessionBus(t);

  const app = await startProgram({ wm: true, accessibility: true, banners: 'none', env: { ...LOOPBACK_ONLY, DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => app.stop());
  await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent.trim()`)) === 'Radio Tastatura', 20000, 'the directory');

  const tree = async () => {
    const r = await run('/usr/bin/python3', [join(repoRoot, 'e2e', 'lib', 'a11y-tree.py'), String(app.pid)], { DBUS_SESSION_BUS_ADDRESS: bus }, 30000);
    if (r.code !== 0) throw new Error(r.stderr);
    return JSON.parse(r.stdout);
  };
  const named = (nodes, role, name) => nodes.find((n) => n.name === name && role.test(n.role));
  const BUTTON = /^(push|toggle) button$/;
  const expectNamed = async (wanted, what) => waitUntil(async () => {
    const nodes = await tree();
    const missing = wanted.filter(([role, name]) => !named(nodes, role, name));
    if (missing.length) throw new Error(`missing ${missing.map(([, n]) => n).join(', ')} in ${JSON.stringify(nodes.map((n) => [n.role, n.name]))}`);
    return nodes;
  }, 30000, what);

  // The card's controls.
  const card = await expectNamed([
    [BUTTON, 'Pusti'], [BUTTON, 'Prethodna stanica'], [BUTTON, 'Sledeća stanica'], [BUTTON, 'Popis kanala'],
    [BUTTON, 'Prošle pesme'], [BUTTON, 'Minimizuj'], [BUTTON, 'Zatvori'], [BUTTON, 'Omiljeno'], [/^slider$/, 'Glasnoća'],
  ], 'the card in the accessibility tree');
  // The slider's range is 0 to 1; the page reads its value out as a percentage ("50%").
  assert.equal(named(card, /^slider$/, 'Glasnoća').value, 0.5, 'the slider reports its value');
  assert.equal(await app.execute(`return document.querySelector('.volume-input').getAttribute('aria-valuetext')`), '50%');

  // Keys go to the program's window as a user's would.
  const id = await app.windowId();
  await app.x('xdotool', 'windowactivate', '--sync', id);
  const key = (name) => app.x('xdotool', 'key', '--clearmodifiers', name);
  const focused = (css) => app.execute(`return document.activeElement?.matches(arguments[0]) ?? false`, [css]);
  const tabTo = (css, back = false) => waitUntil(async () => {
    if (await focused(css)) return true;
    await key(back ? 'shift+Tab' : 'Tab');
    return focused(css);
  }, 30000, `Tab to ${css}`);

  // Tab reaches play; Space starts the station and the card shows its song.
  await tabTo('.play-button');
  await key('space');
  await waitUntil(async () => (await app.execute(`return document.querySelector('.song-title')?.textContent.trim()`)) === 'Razmak', 40000, 'the song on the card');
  await expectNamed([[BUTTON, 'Pauziraj']], 'the play button named for its state');

  // Enter on the channel-list button opens the list with the focus in its search field; its
  // selects are named; Escape closes it and the focus is back on the button.
  await tabTo('.menu-button', true);
  await key('Return');
  await waitUntil(() => focused('.channel-panel input'), 10000, 'the focus in the channel list');
  await expectNamed([[/^combo box$/, 'Država'], [/^combo box$/, 'Žanr']], 'the channel list\'s selects');
  await key('Escape');
  await waitUntil(async () => (await app.execute(`return document.querySelector('.channel-panel') === null`)) && focused('.menu-button'), 10000, 'the list closed and the focus back on its button');
});
