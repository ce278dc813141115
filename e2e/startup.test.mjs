// The program starts, shows its embedded page in a frameless window, guards its bridge and ends
// with exit code 0 when the page closes the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, waitUntil } from './lib/harness.mjs';

test('the window shows the embedded page and the page closes it', async (t) => {
  const app = await startProgram({ wm: true });
  t.after(() => app.stop());

  assert.equal(await app.execute('return document.title'), 'Tunora');
  assert.equal(await app.execute('return location.href'), 'tunora://localhost/');
  assert.equal(await app.execute('return document.documentElement.lang'), 'sr');
  // The module script ran and the stylesheet applied, both from the asset table.
  const scripts = await app.execute(`return [...document.scripts].map((s) => s.src)`);
  assert.ok(scripts.some((u) => /^tunora:\/\/localhost\/assets\/index-.*\.js$/.test(u)), scripts.join());
  assert.ok(await app.execute(`return document.getElementById('root').childElementCount > 0`));
  const sheets = await app.execute(`return [...document.styleSheets].filter((s) => s.cssRules.length > 0).map((s) => s.href)`);
  assert.ok(sheets.some((u) => /^tunora:\/\/localhost\/assets\/index-.*\.css$/.test(u)), sheets.join());
  assert.equal(await app.execute('return navigator.userAgent'), 'Tunora/1.0');

  // Window: titled, 400x700, undecorated (no frame window around it from the window manager).
  const id = await app.windowId();
  const geo = await app.x('xdotool', 'getwindowgeometry', '--shell', id);
  assert.match(geo.stdout, /WIDTH=400\n/);
  assert.match(geo.stdout, /HEIGHT=700\n/);
  const hints = await app.x('xprop', '-id', id, '_MOTIF_WM_HINTS');
  assert.match(hints.stdout, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0, 0x0, 0x0/);
  const sizeHints = await app.x('xprop', '-id', id, 'WM_NORMAL_HINTS');
  assert.match(sizeHints.stdout, /minimum size: 360 by 600/);

  // Operations outside the permission set are refused with a text naming them.
  const refused = await app.invoke('window.show');
  assert.match(refused.err, /window\.show not allowed/);
  const unknown = await app.invoke('no_such_command');
  assert.equal(unknown.err, 'command no_such_command not found');

  // The page's close ends the program with exit code 0.
  await app.invoke('window.close').catch(() => {});
  const exit = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
  assert.deepEqual(exit, { code: 0, signal: null });
});

test('a page from another origin gets no bridge', async (t) => {
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());
  // A frame of another origin inside the app's page sees no bridge object.
  const result = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const seen = {};
    window.addEventListener('message', (e) => {
      seen[e.data.kind] = e.data.bridge;
      if (Object.keys(seen).length === 2) done({ top: typeof window.__TUNORA_IPC__, ...seen });
    });
    const report = (kind) => '<script>parent.postMessage({ kind: "' + kind + '", bridge: typeof window.__TUNORA_IPC__ }, "*")</' + 'script>';
    const same = document.createElement('iframe');
    same.srcdoc = report('subframe');
    const other = document.createElement('iframe');
    other.src = 'data:text/html,' + encodeURIComponent(report('otherOrigin'));
    document.body.append(same, other);`);
  assert.deepEqual(result, { top: 'object', subframe: 'undefined', otherOrigin: 'undefined' });
  // Navigating the app window away from its origin is refused: it stays on its page.
  await app.execute(`location.href = 'http://127.0.0.1:9/'`).catch(() => {});
  // The pause is the point: the window must still show the app's page after it.
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.execute('return location.origin + location.pathname'), 'tunora://localhost/');
});

test('two launches run as two independent copies', async (t) => {
  const first = await startProgram({ wm: true, webdriver: false });
  t.after(() => first.stop());
  const second = await startProgram({ wm: true, webdriver: false, display: first.screen, home: first.home });
  t.after(() => second.stop());
  await waitUntil(async () => (await first.x('xdotool', 'search', '--name', '^Tunora$')).stdout.trim().split('\n').length >= 2, 15000, 'two windows');
});

test('the page storage survives a restart', async (t) => {
  const first = await startProgram({ wm: false });
  t.after(() => first.stop());
  await first.execute(`localStorage.setItem('emailProvided', 'true')`);
  await first.invoke('window.close').catch(() => {});
  assert.deepEqual(await first.exited, { code: 0, signal: null });

  const second = await startProgram({ wm: false, home: first.home });
  t.after(() => second.stop());
  assert.equal(await second.execute(`return localStorage.getItem('emailProvided')`), 'true');
});

test('without a display start-up stops with one line on standard error', async () => {
  const { spawnSync } = await import('node:child_process');
  const { defaultBin } = await import('./lib/harness.mjs');
  const env = { ...process.env, HOME: '/tmp' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(defaultBin, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /^error while running tunora application: cannot open the display/m);
});
