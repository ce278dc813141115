// The tray icon under an X tray host (trayer) with a window manager (openbox): a left click brings
// the window back, the right-click menu shows the window or ends the program, closing the window
// ends the program and takes the icon away, and a new tray host gets the icon back. Without a tray
// host the program says once that it has no tray icon, and a host that comes later gets it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitUntil, sleep } from './lib/harness.mjs';
import { windowState, inFront, minimize } from './lib/desktop.mjs';
import { startLoopStream } from './lib/icecast.mjs';

const work = mkdtempSync(join(tmpdir(), 'tunora-tray-'));

const ids = (out) => out.trim().split('\n').filter(Boolean);

async function geometry(app, id) {
  const r = await app.x('xdotool', 'getwindowgeometry', '--shell', id);
  if (r.code !== 0) return null;
  const v = Object.fromEntries(r.stdout.trim().split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
  return { x: v.X, y: v.Y, w: v.WIDTH, h: v.HEIGHT };
}

/** The program's icon as the tray host shows it: an embedded (XEMBED) window, mapped. */
async function trayIcon(app) {
  for (const id of ids((await app.x('xdotool', 'search', '--pid', String(app.pid))).stdout)) {
    if (!/_XEMBED_INFO\(/.test((await app.x('xprop', '-id', id, '_XEMBED_INFO')).stdout)) continue;
    const info = (await app.x('xwininfo', '-id', id)).stdout;
    if (info.includes('IsViewable') && !/Parent window id: .*\(the root window\)/.test(info)) {
      return { id, ...(await geometry(app, id)) };
    }
  }
  return null;
}

/** How many windows the tray host holds for icons (its own helper windows are 1x1). */
async function trayClients(app) {
  let tree = '';
  for (const id of ids((await app.x('xdotool', 'search', '--class', 'trayer')).stdout))
    tree += (await app.x('xwininfo', '-id', id, '-tree')).stdout;
  return [...tree.matchAll(/\)\s+(\d+)x(\d+)[+-]/g)].filter(([, w, h]) => w !== '1' || h !== '1').length;
}

const waitForIcon = (app) => waitUntil(() => trayIcon(app), 15000, 'the tray icon');

async function clickIcon(app, button) {
  const icon = await waitForIcon(app);
  await app.x('xdotool', 'mousemove', '--sync', String(icon.x + Math.floor(icon.w / 2)), String(icon.y + Math.floor(icon.h / 2)));
  await app.x('xdotool', 'click', String(button));
  return icon;
}

/** Mapped windows of the program whose window type is `type` (POPUP_MENU, TOOLTIP). */
async function windowsOfType(app, type) {
  const found = [];
  for (const id of ids((await app.x('xdotool', 'search', '--onlyvisible', '--pid', String(app.pid))).stdout)) {
    const p = await app.x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE');
    if (p.stdout.includes(`_NET_WM_WINDOW_TYPE_${type}`)) found.push({ id, ...(await geometry(app, id)) });
  }
  return found;
}

/** Right-clicks the icon and waits for the menu; resolves with the menu's window. */
async function openMenu(app) {
  await clickIcon(app, 3);
  return waitUntil(async () => (await windowsOfType(app, 'POPUP_MENU'))[0], 8000, 'the tray menu');
}

/** Clicks the first (0) or second (1) of the menu's two items, by the menu's geometry. */
async function clickMenuItem(app, menu, index) {
  // The pointer is over the item (the toolkit has its motion before the press) when it is pressed.
  await app.x('xdotool', 'mousemove', '--sync', String(menu.x + Math.floor(menu.w / 2)), String(menu.y + Math.floor(menu.h * (index === 0 ? 0.3 : 0.7))));
  await app.x('xdotool', 'click', '1');
}

function exitWithin(app, ms) {
  return Promise.race([app.exited, sleep(ms).then(() => 'still running')]);
}

async function shot(app, file, g) {
  const r = await app.x('import', '-window', 'root', '-crop', `${g.w}x${g.h}+${g.x}+${g.y}`, '+repage', file);
  assert.equal(r.code, 0, r.stderr);
  return file;
}

async function samePixels(app, a, b) {
  const r = await app.x('compare', '-metric', 'AE', a, b, 'null:');
  return r.stderr.trim() === '0';
}

/** A picture of `g` once it has stopped changing: two shots in a row are the same. */
async function steadyShot(app, file, g) {
  const previous = `${file}.previous.png`;
  await shot(app, previous, g);
  return waitUntil(async () => {
    await shot(app, file, g);
    if (await samePixels(app, previous, file)) return file;
    await shot(app, previous, g);
    return false;
  }, 10000, `a steady picture of ${file}`);
}

const startStream = () => startLoopStream(work);

test('a left click on the tray icon restores a minimized window and brings it to the front', async (t) => {
  const app = await startProgram({ wm: true, tray: true });
  t.after(() => app.stop());
  await waitForIcon(app);
  await waitUntil(() => inFront(app), 8000, 'the window in front at start');

  await minimize(app);
  await clickIcon(app, 1);
  await waitUntil(() => inFront(app), 8000, 'the window restored and in front');
  // The left button never opens the menu. The pause is the point: no menu may come during it.
  await sleep(300);
  assert.deepEqual(await windowsOfType(app, 'POPUP_MENU'), []);

  // A click while the window is in front changes nothing; a double click restores it too.
  const placed = await geometry(app, await app.windowId());
  await clickIcon(app, 1);
  // The pause is the point: nothing may change during it.
  await sleep(300);
  assert.ok(await inFront(app));
  assert.deepEqual(await geometry(app, await app.windowId()), placed);
  await minimize(app);
  const icon = await waitForIcon(app);
  await app.x('xdotool', 'mousemove', String(icon.x + 8), String(icon.y + 8));
  await app.x('xdotool', 'click', '--repeat', '2', '--delay', '60', '1');
  await waitUntil(() => inFront(app), 8000, 'the window restored by a double click');

  // Another window in front of it: a left click brings the program's window over it.
  const cover = spawn('xmessage', ['-geometry', '700x760+0+0', 'in front'], { env: app.screen.env, stdio: 'ignore' });
  t.after(() => { try { process.kill(cover.pid); } catch { /* gone */ } });
  await waitUntil(async () => {
    const s = await windowState(app);
    return !s.focused && !s.onTop;
  }, 8000, 'another window in front');
  await clickIcon(app, 1);
  await waitUntil(() => inFront(app), 8000, 'the window in front again');
  // Still the same running page.
  assert.equal(await app.execute('return document.title'), 'Tunora');
});

test('the tray menu holds "Pokaži" above "Izlaz"; "Izlaz" ends the program while a stream plays', async (t) => {
  const stream = await startStream();
  t.after(() => stream.stop());
  const app = await startProgram({ wm: true, tray: true });
  t.after(() => app.stop());
  await waitForIcon(app);

  // The page plays a local stream.
  await app.execute(`window.__trayTestAudio = new Audio(arguments[0]); window.__trayTestAudio.play();`, [stream.url]);
  await waitUntil(() => app.execute('const a = window.__trayTestAudio; return !a.paused && a.currentTime > 0.5'), 15000, 'the stream to play');

  // The upper item shows the window.
  await minimize(app);
  const menu = await openMenu(app);
  assert.ok(menu.h >= 30 && menu.h < 120, `a two-item menu: ${JSON.stringify(menu)}`);
  await shot(app, join(work, 'menu.png'), menu);
  await clickMenuItem(app, menu, 0);
  await waitUntil(() => inFront(app), 8000, 'the window shown by the upper item');
  await waitUntil(async () => (await windowsOfType(app, 'POPUP_MENU')).length === 0, 5000, 'the menu to close');
  assert.ok(await app.execute('const a = window.__trayTestAudio; return !a.paused'), 'the stream still plays');

  // The lower item ends the program while the stream plays, the window minimized or not.
  await minimize(app);
  const again = await openMenu(app);
  await clickMenuItem(app, again, 1);
  assert.deepEqual(await exitWithin(app, 10000), { code: 0, signal: null });
  await waitUntil(async () => (await trayClients(app)) === 0, 5000, 'the tray host to drop the icon');
});

test('a new tray host gets the icon back; the page\'s close ends the program and the icon leaves the tray', async (t) => {
  const app = await startProgram({ wm: true, tray: true });
  t.after(() => app.stop());
  /** Hovers the icon until its tooltip shows; resolves with a picture of the tooltip. */
  const tooltipShot = async (icon, file) => {
    await app.x('xdotool', 'mousemove', '640', '780');
    await waitUntil(async () => (await windowsOfType(app, 'TOOLTIP')).length === 0, 5000, 'no tooltip');
    const tip = await waitUntil(async () => {
      await app.x('xdotool', 'mousemove', String(icon.x + 10 + Math.floor(Math.random() * 10)), String(icon.y + 12));
      return (await windowsOfType(app, 'TOOLTIP'))[0];
    }, 10000, 'the tooltip', 700);
    return steadyShot(app, file, tip);
  };

  const icon = await waitForIcon(app);
  const image = await steadyShot(app, join(work, 'icon-before.png'), icon);
  const colours = await app.x('identify', '-format', '%k', image);
  assert.ok(Number(colours.stdout) > 8, `the icon shows an image (${colours.stdout} colours)`);
  const tooltip = await tooltipShot(icon, join(work, 'tooltip-before.png'));

  // The tray host goes away: the icon is no longer shown.
  await app.screen.stopTray();
  await waitUntil(async () => (await trayIcon(app)) === null, 8000, 'the icon to leave the stopped tray');
  // A new tray host appears: the icon docks again, with the same image, tooltip and menu.
  await app.screen.startTray();
  const back = await waitForIcon(app);
  assert.ok(await samePixels(app, image, await steadyShot(app, join(work, 'icon-after.png'), back)), 'the same image');
  assert.ok(await samePixels(app, tooltip, await tooltipShot(back, join(work, 'tooltip-after.png'))), 'the same tooltip');

  await minimize(app);
  const menu = await openMenu(app);
  await clickMenuItem(app, menu, 0);
  await waitUntil(() => inFront(app), 8000, 'the window shown from the new tray host');

  // The page's close button ends the program; the tray host is left without the icon.
  assert.ok(await trayClients(app) > 0);
  await app.click('.close-button').catch(() => { /* the window goes away while the click is answered */ });
  assert.deepEqual(await exitWithin(app, 10000), { code: 0, signal: null });
  await waitUntil(async () => (await trayClients(app)) === 0, 5000, 'the tray host to drop the icon');
});

const noTrayLines = (app) => app.output().match(/^no tray icon: .*$/gm) ?? [];

test('without a tray host the program says once that it has no tray icon; a later host still gets it', async (t) => {
  const app = await startProgram({ wm: true, tray: false });
  t.after(() => app.stop());
  await app.waitForOutput(/^no tray icon: .*$/m, 30000);
  assert.deepEqual(noTrayLines(app), [
    'no tray icon: this desktop has no StatusNotifierWatcher on the session bus and no X11 system tray',
  ]);
  // A tray host that starts later takes the icon; nothing more is said.
  await app.screen.startTray();
  const icon = await waitForIcon(app);
  await minimize(app);
  await clickIcon(app, 1);
  await waitUntil(() => inFront(app), 8000, 'the window restored from the late tray host');
  assert.ok(icon.w > 0);
  assert.equal(noTrayLines(app).length, 1, app.output());
});

test('with a tray host that takes the icon, nothing is said about a missing one', async (t) => {
  const app = await startProgram({ wm: true, tray: true });
  t.after(() => app.stop());
  await waitForIcon(app);
  // The pause is the point: the program gives a tray host 5 s to take the icon before it speaks.
  await waitUntil(() => Date.now() - app.started > 8000, 10000, 'the tray host\'s time to pass');
  assert.deepEqual(noTrayLines(app), [], app.output());
});
