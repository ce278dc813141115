// The player card and its side panels in the real program, against real Icecast 2 servers and
// the local service API: play, the server's song on the card, the history, a pick from the channel
// list, the close button. Screenshots of the window as the desktop shows it (compositor on) are
// kept in artifacts/screenshots/ for a look at them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startProgram, startDisplay, repoRoot, waitUntil, sleep } from './lib/harness.mjs';
import { startIcecast } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;
const SHOTS = join(repoRoot, 'artifacts', 'screenshots');
const env = {
  // One GStreamer plugin registry for all runs: a fresh home would rebuild it at every start, which
  // takes the web process many seconds on a busy machine.
  GST_REGISTRY_1_0: join(tmpdir(), 'tunora-e2e-gst-registry.bin'),
  // The built-in stations' streams go to a closed local port instead of the network (no name query).
  http_proxy: 'http://127.0.0.1:9',
  https_proxy: 'http://127.0.0.1:9',
  no_proxy: '127.0.0.1,localhost',
};

let first, second, service, screen;

before(async () => {
  [first, second] = await Promise.all([
    startIcecast({ mounts: ['jedan'], name: 'Prvi Test Server' }),
    startIcecast({ mounts: ['dva'], name: 'Drugi Test Server' }),
  ]);
  await first.setSong('jedan', 'Ana Perić - Prva Pesma');
  await second.setSong('dva', 'Vuk Probić - Žuta Kuća');
  const icecast = (server, mount) => ({ streamUrl: server.mountUrl(mount), apiUrl: server.url, apiType: 'icecast' });
  // Another run's service may still hold the port for a moment.
  service = await waitUntil(() => startService({
    port: SERVICE_PORT,
    stations: [
      // The first station is current at start: no logo, so the card shows its fallback art.
      { id: 11, name: 'Radio Jedan Test', ...icecast(first, 'jedan'), genre: 'POP', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 12, country: 'Srbija', featured: false },
      { id: 12, name: 'Drugi Talas FM', ...icecast(second, 'dva'), genre: 'ROCK', quality: '128k MP3', accent: 'rgba(236, 72, 153, 0.4)', listeners: 7, country: 'Hrvatska', featured: true, logo: '{base}/static/logo-2.svg' },
      { id: 13, name: 'Čarobni Zvuk', ...icecast(first, 'jedan'), genre: 'JAZZ', quality: '64k AAC', accent: 'rgba(16, 185, 129, 0.4)', listeners: 3, country: 'Srbija' },
      { id: 14, name: 'Gradski Radio', ...icecast(first, 'jedan'), genre: 'POP', quality: '192k MP3', accent: 'rgba(99, 102, 241, 0.4)', listeners: 0, country: 'Bosna i Hercegovina', featured: true },
    ],
    banners: [],
  }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  screen = await startDisplay({ wm: true, compositor: true });
});

after(async () => {
  await screen?.stop();
  await service?.close();
  await Promise.all([first?.stop(), second?.stop()]);
});

/** Listeners of a mount as its server counts them. */
const listeners = async (server, mount) => Number((await server.source(mount))?.listeners ?? 0);

test('the card and the panels in the real program', async (t) => {
  // The web view holds back the load event while the live stream loads in the audio element.
  const app = await startProgram({ display: screen, env, loaded: 'interactive', banners: 'none' });
  t.after(() => app.stop());
  const text = (css) => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, [css]);
  const count = (css) => app.execute(`return document.querySelectorAll(arguments[0]).length`, [css]);
  // Moves the pointer off the window, waits for the transitions (up to 1 s) to come to rest and keeps the
  // page as the web view renders it and the window as the desktop shows it, once the open panel, or
  // else the card, looks the same in both (the level meter may move in between: a small part of it).
  const shot = async (name) => {
    await app.x('xdotool', 'mousemove', '--sync', '1270', '790');
    await app.animationsDone();
    if (!await app.sceneShot(join(SHOTS, `${name}.png`), join(SHOTS, `${name}.page.png`), ['.side-panel', '.card'], 0.03)) {
      console.error(`${name}: the desktop's copy of the window never caught up with the page`);
    }
  };

  // The directory replaces the built-in stations; its first station becomes current.
  await waitUntil(async () => (await text('.station-name-text')) === 'Radio Jedan Test', 15000, 'the directory');

  await t.test('the paused card', async () => {
    assert.equal(await count('.card.is-playing'), 0);
    assert.equal(await text('.artwork-label'), 'Radio Jedan');
    // The directory's first station is not the first built-in: the card shows that station's own
    // texts at once, its listener figure among them.
    assert.equal(await text('.listener-text'), '12');
    assert.equal(await text('.volume-percent'), '50%');
    const heights = await app.execute(`return [...document.querySelectorAll('.meter-bar')].map((b) => b.getBoundingClientRect().height)`);
    assert.equal(heights.length, 15);
    assert.ok(heights.every((h) => h === 4), heights.join());
    await shot('card-paused');
  });

  await t.test('a click on play starts the stream; the server\'s song and artist appear', async () => {
    await app.click('.play-button');
    await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 15000);
    await waitUntil(async () => (await listeners(first, 'jedan')) >= 1, 10000, 'a listener on the first server');
    assert.equal(await count('.card.is-playing'), 1);
    await waitUntil(async () => (await text('.song-title')) === 'Prva Pesma', 15000, 'the song on the card');
    assert.equal((await text('.song-artist')).trim(), 'Ana Perić');
    // The meter moves: the window draws it while it moves (where the page's bars are hidden), or
    // else the page's bar heights change from one tick to the next.
    const bars = `return document.querySelector('.meter.is-host-drawn') ? 'drawn by the window'
      : [...document.querySelectorAll('.meter-bar')].map((b) => b.style.height).join()`;
    const a = await app.execute(bars);
    await waitUntil(async () => { const b = await app.execute(bars); return b !== a || b === 'drawn by the window'; }, 3000, 'the meter to move');
    await shot('card-playing');
  });

  await t.test('picking a station in the channel list plays it', async () => {
    await app.click('.menu-button');
    await waitUntil(() => count('.channel-panel'), 5000, 'the channel list');
    assert.equal(await count('.station-row-button'), 4);
    assert.equal(await count('.station-row-button.is-current'), 1);
    assert.equal(await count('.station-row-button.is-featured'), 2);
    assert.equal(await text('.station-row-button.is-current .station-row-name-text'), 'Radio Jedan Test');
    await shot('channel-list');

    await app.click('.station-list > .station-row-button:nth-child(2)');
    assert.equal(await count('.channel-panel'), 0);
    await waitUntil(async () => (await text('.station-name-text')) === 'Drugi Talas FM', 5000, 'the picked station on the card');
    assert.equal(await count('.card.is-playing'), 1);
    await waitUntil(async () => (await listeners(second, 'dva')) >= 1, 15000, 'a listener on the second server');
    await waitUntil(async () => (await listeners(first, 'jedan')) === 0, 15000, 'the first stream to be left');
    await waitUntil(async () => (await text('.song-title')) === 'Žuta Kuća', 15000, 'the second server\'s song');
    assert.equal((await text('.song-artist')).trim(), 'Vuk Probić');
    await waitUntil(() => app.execute(`return document.querySelector('.artwork-logo')?.complete === true`), 5000, 'the logo');
    await shot('card-playing-logo');
  });

  await t.test('the history panel lists the songs played, newest first', async () => {
    await app.click('.history-button');
    await waitUntil(() => count('.history-panel'), 5000, 'the history panel');
    const entries = await app.execute(`return [...document.querySelectorAll('.history-card')].map((c) => [
      c.querySelector('.history-song').textContent, c.querySelector('.history-artist').textContent])`);
    assert.deepEqual(entries, [['Žuta Kuća', 'Vuk Probić'], ['Prva Pesma', 'Ana Perić']]);
    assert.match(await text('.history-time span'), /^\d\d:\d\d$/);
    await shot('history');
    await app.click('.history-panel .panel-close');
    assert.equal(await count('.history-panel'), 0);
  });

  await t.test('the header\'s close button ends the program with exit code 0', async () => {
    await app.click('.close-button').catch(() => {}); // the session may end with the window
    const exit = await Promise.race([app.exited, sleep(10000).then(() => 'timeout')]);
    assert.deepEqual(exit, { code: 0, signal: null });
  });
});
