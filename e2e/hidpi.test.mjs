// At a scale factor of 2 (GDK_SCALE=2 under Xvfb): the window is 800 by 1400 device pixels, the
// page lays out at 400 by 700 and the card is drawn twice as large, 720 device pixels wide; the
// status item offers its icon at 64 by 64 beside the 32 by 32 one; the level meter the window
// draws while playing sits in the page's meter box, twice as large.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, startDisplay, waitUntil } from './lib/harness.mjs';
import { startPrivateBus, startWatcher, sniJson } from './lib/session-bus.mjs';
import { meterOnPage, risenBars } from './lib/meter.mjs';
import { startIcecast } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';

const work = mkdtempSync(join(tmpdir(), 'tunora-hidpi-'));

test('at scale 2 the window is 800 by 1400 device pixels with the card drawn at 720, and the item\'s pixmap is 64 by 64', async (t) => {
  const bus = await startPrivateBus();
  t.after(() => bus.stop());
  const watcher = await startWatcher(bus);
  t.after(() => watcher.stop());
  // A local station to play (test builds read their stations from this port).
  const ice = await startIcecast({ mounts: ['hidpi'] });
  t.after(() => ice.stop());
  const directory = await waitUntil(() => startService({
    port: 47801,
    stations: [{ id: 1, name: 'Dva Puta', streamUrl: ice.mountUrl('hidpi'), apiUrl: ice.url, apiType: 'icecast', genre: 'TEST', quality: '128k MP3' }],
    banners: [],
  }).catch((e) => (e.code === 'EADDRINUSE' ? null : Promise.reject(e))), 60000, 'port 47801', 500);
  t.after(() => directory.close());
  const display = await startDisplay({ wm: true, compositor: true, size: '1600x1600x24' });
  t.after(() => display.stop());
  const app = await startProgram({ display, banners: 'none', env: { ...bus.env, GDK_SCALE: '2',
    http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' } });
  t.after(() => app.stop());

  const id = await app.windowId();
  assert.equal(await app.geometry(id).then((g) => g.split('+')[0]), '800x1400');
  assert.deepEqual(await app.execute('return [window.devicePixelRatio, innerWidth, innerHeight]'), [2, 400, 700]);

  // The card on the desktop: across its middle, the pixels that differ from the window's
  // transparent margin span 720 device pixels, give or take its soft shadow.
  const shot = await app.windowShot(join(work, 'window-scale-2.png'));
  const middle = await app.execute('const r = document.querySelector(".card").getBoundingClientRect(); return Math.round((r.top + r.height / 2) * 2)');
  const row = await app.x('convert', shot, '+repage', '-crop', `800x1+0+${middle}`, '+repage', '-depth', '8', 'txt:-');
  const pixels = [...row.stdout.matchAll(/^(\d+),0: \((\d+),(\d+),(\d+)/gm)].map(([, x, ...rgb]) => [Number(x), rgb.map(Number)]);
  const margin = pixels[0][1];
  const card = pixels.filter(([, rgb]) => rgb.reduce((sum, v, i) => sum + Math.abs(v - margin[i]), 0) > 48).map(([x]) => x);
  const drawn = card.length ? card.at(-1) - card[0] + 1 : 0;
  assert.ok(drawn >= 716 && drawn <= 730, `the card is ${drawn} device pixels wide (${shot})`);

  // Playing, the window draws the moving meter: its bars lie in the meter's box, twice as large.
  await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent`)) === 'Dva Puta', 30000, 'the directory');
  await app.click('.play-button');
  await waitUntil(async () => (await meterOnPage(app)).hostDrawn, 20000, 'the window to draw the meter');
  const meter = await meterOnPage(app);
  const bars = await risenBars(() => app.windowShot(join(work, 'window-scale-2-playing.png')),
    { x: meter.x * 2, y: meter.y * 2, w: meter.w * 2, h: meter.h * 2 }, 12, 15 * 8 * 8);
  assert.ok(bars.inside > 15 * 8 * 8 && bars.outside === 0, `the meter's bars ${JSON.stringify(bars)} in ${JSON.stringify(meter)} x 2`);

  // The item's pixmaps: the window icon at 32, and the same squares twice as large at 64.
  const service = `org.kde.StatusNotifierItem-${app.pid}-1`;
  await waitUntil(() => watcher.registrations().some((x) => x.service === service), 15000, 'the item to register');
  const { IconPixmap: pixmaps } = await sniJson(bus, 'props', service);
  assert.deepEqual(pixmaps.map((p) => [p.width, p.height]), [[32, 32], [64, 64]]);
  const [small, large] = pixmaps;
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 64; x++) {
      if (large.argb[y * 64 + x] !== small.argb[(y >> 1) * 32 + (x >> 1)]) assert.fail(`pixel ${x},${y} of the 64 by 64 pixmap`);
    }
  }
});
