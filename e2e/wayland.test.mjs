// The program as a Wayland client of weston (headless, pixman), with no X server and no tray: it
// says once that it runs without a tray icon, lays out at 400 by 700, shows its card with the
// desktop through the window's transparent corners, plays a station of the local service (the
// card shows the stream's song), minimizes, and the page's close button ends it with 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, run, sleep, waitUntil } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startWeston } from './lib/weston.mjs';
import { meterOnPage, risenBars } from './lib/meter.mjs';
import { startService } from '../tools/service/server.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;

const work = mkdtempSync(join(tmpdir(), 'tunora-wayland-'));

/** The colour of the pixel x,y of a picture: [r, g, b]. */
async function pixel(file, x, y) {
  const r = await run('convert', [file, '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'txt:-']);
  return r.stdout.match(/\((\d+),(\d+),(\d+)/).slice(1, 4).map(Number);
}

/** The pixels of a line of a picture ('800x1+0+400' say): [[r, g, b], ...]. */
async function line(file, crop) {
  const r = await run('convert', [file, '-crop', crop, '+repage', '-depth', '8', 'txt:-'], {}, 20000);
  return [...r.stdout.matchAll(/^\d+,\d+: \((\d+),(\d+),(\d+)/gm)].map((m) => m.slice(1, 4).map(Number));
}

const white = ([r, g, b]) => r >= 245 && g >= 245 && b >= 245;

/** The card on the desktop: the longest white run across the middle, and its top edge. */
async function findCard(file, width, height) {
  const row = await line(file, `${width}x1+0+${height >> 1}`);
  let best = { x: 0, w: 0 };
  for (let x = 0, start = -1; x <= row.length; x++) {
    if (x < row.length && white(row[x])) { if (start < 0) start = x; continue; }
    if (start >= 0 && x - start > best.w) best = { x: start, w: x - start };
    start = -1;
  }
  // Down the card's middle from below the desktop's panel: the first white pixel is its top.
  const column = await line(file, `1x${height}+${best.x + (best.w >> 1)}+0`);
  const y = column.findIndex((p, i) => i > 40 && white(p));
  return { ...best, y };
}

test('under weston with no X server the program runs without a tray, shows its card, plays and closes with 0', async (t) => {
  const weston = await startWeston();
  t.after(() => weston.stop());
  const stream = await startShoutcastFake({ song: 'Talasni Bend - Bez Servera', audio: await makeTestMp3(work) });
  t.after(() => stream.close());
  const service = await waitUntil(() => startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [{ id: 41, name: 'Radio Talas', streamUrl: `${stream.url}/stream`, apiUrl: stream.url, apiType: 'shoutcast', genre: 'POP', quality: '128k MP3', country: 'Srbija' }],
  }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  t.after(() => service.close());
  // No X display: nothing of the harness's X tools applies.
  const display = { display: '', x: (cmd, ...args) => run(cmd, args), stop: async () => {} };
  const app = await startProgram({ display, banners: 'none', env: weston.programEnv });
  t.after(() => app.stop());

  assert.equal(app.output().match(/^no tray icon: .*$/gm)?.length, 1, app.output());
  assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [400, 700]);

  const text = (css) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim()`, [css]);
  await waitUntil(async () => (await text('.station-name-text')) === 'Radio Talas', 20000, 'the directory');
  await app.click('.play-button');
  await waitUntil(async () => (await text('.song-title')) === 'Bez Servera', 40000, 'the song on the card');
  await waitUntil(() => app.output().split('\n').includes('CONSOLE LOG ▶️ Audio playing'), 20000, 'the stream to play');

  // The card is on the desktop, and where the window's corner is transparent the desktop shows
  // through: the same colour as there once the program is gone.
  await app.animationsDone();
  const shot = await weston.screenshot(join(work, 'wayland-card.png'));
  const card = await findCard(shot, 1024, 800);
  assert.ok(card.w >= 350 && card.w <= 370 && card.y > 40, `the card ${JSON.stringify(card)} (${shot})`);
  // The window draws the moving meter, its bars in the page's meter box (placed on the desktop
  // by the card's own place there).
  await waitUntil(async () => (await meterOnPage(app)).hostDrawn, 20000, 'the window to draw the meter');
  const meter = await meterOnPage(app);
  const cardOnPage = await app.execute(`const r = document.querySelector('.card').getBoundingClientRect(); return [r.left, r.top];`);
  const box = { x: card.x + meter.x - cardOnPage[0], y: card.y + meter.y - cardOnPage[1], w: meter.w, h: meter.h };
  const bars = await risenBars(() => weston.screenshot(join(work, 'wayland-meter.png')), box, 6, 15 * 4 * 4);
  assert.ok(bars.inside > 15 * 4 * 4 && bars.outside === 0, `the meter's bars ${JSON.stringify(bars)} in ${JSON.stringify(box)}`);
  // Outside the card's rounded corner, inside the window.
  const corner = [card.x + 4, card.y + 4];

  // The page's minimize button takes the window off the desktop: the card's middle shows the
  // desktop's own pattern, no longer the card's white. (A Wayland client cannot bring itself back:
  // that takes an activation token from the desktop, which a status item's Activate carries.)
  await app.click('.minimize-button');
  const middle = [card.x + (card.w >> 1), card.y + 120];
  assert.ok(white(await pixel(shot, ...middle)), `the card's middle is white (${shot})`);
  await waitUntil(async () => !white(await pixel(await weston.screenshot(join(work, 'wayland-minimized.png')), ...middle)),
    10000, 'the window to leave the desktop');

  await app.click('.close-button').catch(() => { /* the window goes away while the click is answered */ });
  const exited = await Promise.race([app.exited, sleep(10000).then(() => 'still running')]);
  assert.deepEqual(exited, { code: 0, signal: null });

  const after = await weston.screenshot(join(work, 'wayland-desktop.png'));
  const [seen, desktop] = [await pixel(shot, ...corner), await pixel(after, ...corner)];
  assert.ok(seen.reduce((sum, v, i) => sum + Math.abs(v - desktop[i]), 0) < 48,
    `the desktop through the corner: ${seen} against ${desktop} (${shot}, ${after})`);
});
