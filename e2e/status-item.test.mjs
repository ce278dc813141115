// The tray as a status item, on a private session bus with a stand-in StatusNotifierWatcher: the
// item registers, reads back its properties and its menu over the bus and is the only icon (an X
// tray host is running beside it); Activate brings the minimized window to the front and the
// other methods leave it be; the menu's "Izlaz" ends the program while a stream plays; a watcher
// that leaves and a new one that appears get the item registered again; an item whose bus name
// another process holds gives way to the X11 icon.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitUntil, sleep, defaultBin, repoRoot } from './lib/harness.mjs';
import { startLoopStream } from './lib/icecast.mjs';
import { startPrivateBus, startWatcher, sni, sniJson } from './lib/session-bus.mjs';
import { inFront, minimize, windowIcons, windowState, xembedWindows } from './lib/desktop.mjs';

const work = mkdtempSync(join(tmpdir(), 'tunora-status-item-'));
const IDENTIFIER = 'com.velmark.tunora';
const SNI_SCRIPT = join(repoRoot, 'e2e', 'lib', 'sni.py');

/** A private bus with a watcher, and the program on it (with a window manager and an X tray host). */
async function startOnBus(t, opts = {}) {
  const bus = await startPrivateBus();
  t.after(() => bus.stop());
  const watcher = await startWatcher(bus);
  t.after(() => watcher.stop());
  const app = await startProgram({ wm: true, tray: true, ...opts, env: { ...bus.env, ...opts.env } });
  t.after(() => app.stop());
  const service = `org.kde.StatusNotifierItem-${app.pid}-1`;
  await waitUntil(() => watcher.registrations().some((r) => r.service === service), 15000,
    `the item to register (watcher said: ${watcher.output()})`);
  return { bus, watcher, app, service };
}

test('the item registers with the watcher, its properties and menu read back over the bus, and it is the only icon', async (t) => {
  const { bus, app, service } = await startOnBus(t);

  const props = await sniJson(bus, 'props', service);
  assert.deepEqual(
    { Id: props.Id, Title: props.Title, Status: props.Status, Category: props.Category, ItemIsMenu: props.ItemIsMenu, ToolTip: props.ToolTip.title },
    { Id: IDENTIFIER, Title: 'Tunora', Status: 'Active', Category: 'ApplicationStatus', ItemIsMenu: false, ToolTip: 'Tunora' });
  // The theme of the test's own home has no icon of the program's: the item sends its pixels.
  assert.ok(['', IDENTIFIER].includes(props.IconName), props.IconName);

  // The pixmap is the window's icon, pixel for pixel.
  const [pixmap] = props.IconPixmap;
  assert.deepEqual([pixmap.width, pixmap.height], [32, 32]);
  const icon = (await windowIcons(app)).find((i) => i.width === 32);
  assert.ok(icon, 'the window has a 32 by 32 icon');
  assert.deepEqual(pixmap.argb, icon.argb);
  assert.ok(new Set(pixmap.argb).size > 8, 'the icon is an image, not a flat square');

  // The menu as the desktop draws it: "Pokaži" above "Izlaz", enabled, no shortcuts.
  const menu = await sniJson(bus, 'layout', service);
  assert.deepEqual(menu.map((i) => i.label), ['Pokaži', 'Izlaz']);
  for (const item of menu) {
    assert.notEqual(item.enabled, false);
    assert.notEqual(item.visible, false);
    assert.equal(item.shortcut, undefined);
  }

  // No X tray icon beside the item, though an X tray host is running.
  assert.deepEqual(await xembedWindows(app), []);
});

test('a watcher that leaves and a new one that appears get the item registered again, the same', async (t) => {
  const { bus, watcher, service } = await startOnBus(t, { webdriver: false });
  const before = await sni(bus, 'props', service);
  const menu = await sni(bus, 'layout', service);

  await watcher.stop();
  const next = await startWatcher(bus);
  t.after(() => next.stop());
  await waitUntil(() => next.registrations().some((r) => r.service === service), 15000,
    `the item to register with the new watcher (it said: ${next.output()})`);
  assert.equal(await sni(bus, 'props', service), before);
  assert.equal(await sni(bus, 'layout', service), menu);
});

test('Activate brings the minimized window to the front; SecondaryActivate and Scroll leave it be', async (t) => {
  const { bus, app, service } = await startOnBus(t);
  await waitUntil(() => inFront(app), 8000, 'the window in front at start');

  await minimize(app);
  await sni(bus, 'call', service, 'SecondaryActivate', 10, 10);
  await sni(bus, 'call', service, 'Scroll', 120, 'vertical');
  // The pause is the point: nothing may change during it.
  await sleep(300);
  assert.equal((await windowState(app)).minimized, true);

  await sni(bus, 'call', service, 'Activate', 10, 10);
  await waitUntil(() => inFront(app), 8000, 'the window restored and in front');
  // The same running page.
  assert.equal(await app.execute('return document.title'), 'Tunora');
});

test('"Izlaz" chosen in the menu ends the program with 0 while a stream plays, and the item leaves the bus', async (t) => {
  const stream = await startLoopStream(work);
  t.after(() => stream.stop());
  const { bus, app, service } = await startOnBus(t);

  await app.execute(`window.__sniTestAudio = new Audio(arguments[0]); window.__sniTestAudio.play();`, [stream.url]);
  await waitUntil(() => app.execute('const a = window.__sniTestAudio; return !a.paused && a.currentTime > 0.5'), 15000, 'the stream to play');

  const menu = await sniJson(bus, 'layout', service);
  const quit = menu.find((i) => i.label === 'Izlaz');
  // The program may end before it answers the event: the exit is what counts.
  await sni(bus, 'event', service, quit.id, 'clicked').catch(() => {});
  const exited = await Promise.race([app.exited, sleep(10000).then(() => 'still running')]);
  assert.deepEqual(exited, { code: 0, signal: null });
  await assert.rejects(sni(bus, 'props', service));
});

test('another process holding the item\'s bus name: the program says so once and shows the X11 icon instead', async (t) => {
  const bus = await startPrivateBus();
  t.after(() => bus.stop());
  const watcher = await startWatcher(bus);
  t.after(() => watcher.stop());
  // The name carries the program's PID: a shell takes it for its own PID through a holder of
  // sni.py, then becomes the program (same PID). The holder writes its own PID to end it by.
  const held = join(mkdtempSync(join(tmpdir(), 'tunora-held-name-')), 'holder');
  const script = `exec 3< <(/usr/bin/python3 "$1" hold "org.kde.StatusNotifierItem-$$-1")
    read -r ready pid <&3 && [ "$ready" = ready ] || exit 9
    echo "$pid" > "$2"
    exec "$0"`;
  const app = await startProgram({
    wm: true, tray: true, webdriver: false, env: bus.env,
    bin: 'bash', args: ['-c', script, defaultBin, SNI_SCRIPT, held],
  });
  t.after(() => app.stop());
  t.after(() => { try { process.kill(Number(readFileSync(held, 'utf8')), 'SIGTERM'); } catch { /* gone */ } });
  const service = `org.kde.StatusNotifierItem-${app.pid}-1`;

  const line = `the tray icon cannot be a status item: the bus name ${service} is held by another process`;
  await app.waitForOutput(new RegExp(line), 15000);
  // As without a watcher: the X11 tray icon, and the item never registered.
  await waitUntil(async () => (await xembedWindows(app)).length === 1, 15000, 'the X11 tray icon');
  assert.equal(app.output().split(line).length - 1, 1, app.output());
  assert.deepEqual(watcher.registrations(), []);
  assert.equal(app.program.done, false);
});
