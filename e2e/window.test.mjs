// Window behaviour the page relies on: the drag region moves the window, a double press toggles
// maximise, links asking for a new window open in the user's browser, never in the app window;
// only the user's own clicks open the browser, and the top frame never leaves the app's page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startProgram, waitUntil, sleep } from './lib/harness.mjs';

async function geometry(app) {
  const r = await app.x('xdotool', 'getwindowgeometry', '--shell', await app.windowId());
  return Object.fromEntries(r.stdout.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
}

// Longer than the toolkit's double-click time (400 ms): a press after this pause starts a new
// count instead of adding to the last press. The pause itself is what the next step needs.
const pastDoubleClickTime = () => sleep(500);

test('the drag region moves the window and a double press toggles maximise', async (t) => {
  const app = await startProgram({ wm: true });
  t.after(() => app.stop());
  // Read where the bar is once the page has settled (the harness waits for the banner strip and
  // the contact popup), and again whenever the window changed size.
  const findRegion = () => app.execute(`
    const el = document.querySelector('[data-tunora-drag-region]');
    const r = el.getBoundingClientRect();
    // A point on the element itself, not on one of its children.
    for (let x = r.left + 2; x < r.right; x += 4)
      for (let y = r.top + 2; y < r.bottom; y += 4)
        if (document.elementFromPoint(x, y) === el) return { x: Math.round(x), y: Math.round(y) };
    return null;`);
  const region = await findRegion();
  assert.ok(region, 'the page marks a drag region');

  // A move asked for with no press held is refused: the window manager would carry the window
  // with the released pointer until the next click.
  assert.deepEqual(await app.invoke('window.startDragging'), { err: 'window.startDragging failed: the primary button is not held' });

  // Press on the bar and move in small steps until the window follows (a busy page asks for the
  // move late, but the button is still held), a few steps more, then release.
  const before = await geometry(app);
  const sx = before.X + region.x, sy = before.Y + region.y;
  await app.x('xdotool', 'mousemove', String(sx), String(sy));
  await app.x('xdotool', 'mousedown', '1');
  let step = 0;
  const pointerAt = () => ({ x: sx + 6 * step, y: sy + 4 * step });
  await waitUntil(async () => {
    step++;
    await app.x('xdotool', 'mousemove', String(pointerAt().x), String(pointerAt().y));
    return (await geometry(app)).X !== before.X;
  }, 30000, 'the window to follow the pointer', 20);
  for (const more = step + 10; step < more;) {
    step++;
    await app.x('xdotool', 'mousemove', String(pointerAt().x), String(pointerAt().y));
  }
  await app.x('xdotool', 'mouseup', '1');
  // The point pressed stays under the pointer: the window moved as far as the pointer did.
  const moved = await waitUntil(async () => {
    const g = await geometry(app);
    return g.X - before.X === 6 * step && g.Y - before.Y === 4 * step ? g : null;
  }, 10000, `the window to move by ${6 * step}, ${4 * step}`);
  assert.equal(moved.WIDTH, 400);

  // A double press maximises; another one restores.
  await pastDoubleClickTime();
  await app.x('xdotool', 'mousemove', String(moved.X + region.x), String(moved.Y + region.y));
  await app.x('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
  const big = await waitUntil(async () => { const g = await geometry(app); return g.WIDTH > 1000 ? g : null; }, 10000, 'the window to maximise');
  // The page lays the card out again for the new size before the bar is looked for.
  await waitUntil(() => app.execute('return window.innerWidth === arguments[0]', [big.WIDTH]), 10000, 'the page to take the new size');
  const again = await findRegion();
  await pastDoubleClickTime();
  await app.x('xdotool', 'mousemove', String(big.X + again.x), String(big.Y + again.y));
  await app.x('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
  await waitUntil(async () => (await geometry(app)).WIDTH === 400, 10000, 'the window to restore');
});

test('a press whose release a popup list took starts no move: the page asks later with the button up', async (t) => {
  const app = await startProgram({ wm: true });
  t.after(() => app.stop());
  const at = await app.execute(`
    const list = document.createElement('select');
    for (const v of ['prvi', 'drugi', 'treći']) list.add(new Option(v, v));
    list.style.cssText = 'position:fixed;left:40px;top:300px;z-index:1000;font-size:20px';
    document.body.appendChild(list);
    const r = list.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const before = await geometry(app);
  const shown = async () => (await app.x('xdotool', 'search', '--onlyvisible', '--pid', String(app.pid))).stdout.trim().split('\n').filter(Boolean);
  const windows = (await shown()).length;

  // The press opens the list's popup, which takes the pointer: the release goes to the popup,
  // and Escape closes it. The view saw the press and never its release.
  await app.x('xdotool', 'mousemove', String(before.X + at.x), String(before.Y + at.y));
  await app.x('xdotool', 'mousedown', '1');
  await waitUntil(async () => (await shown()).length > windows, 10000, 'the popup list');
  await app.x('xdotool', 'mouseup', '1');
  await app.x('xdotool', 'key', 'Escape');
  await waitUntil(async () => (await shown()).length === windows, 10000, 'the popup list to close');

  // A drag request now (a busy page's late one, or a script's) is refused: with the button up
  // the window manager would carry the window until the next click.
  assert.deepEqual(await app.invoke('window.startDragging'), { err: 'window.startDragging failed: the primary button is not held' });
  await app.x('xdotool', 'mousemove', String(before.X + at.x + 60), String(before.Y + at.y + 40));
  await app.x('xdotool', 'mousemove', String(before.X + at.x + 90), String(before.Y + at.y + 60));
  const after = await geometry(app);
  assert.deepEqual([after.X, after.Y], [before.X, before.Y]);
});

/**
 * A home folder whose default browser is a stand-in that records what it was asked to open, and
 * the names of the environment variables it was started with (environment()).
 */
function homeWithFakeBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'tunora-home-'));
  const opened = join(home, 'opened.txt');
  const environment = join(home, 'environment.txt');
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  const script = join(home, 'fake-browser.sh');
  writeFileSync(script, `#!/bin/sh\nenv | cut -d= -f1 >> ${environment}\necho "$1" >> ${opened}\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n');

  const lines = (file) => (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n') : []);
  return { home, seen: () => lines(opened), environment: () => lines(environment) };
}

// The switches the program sets for its web view's painting; the programs it starts never get them.
const RENDERING_SWITCHES = ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LP_NUM_THREADS'];

test('a link asking for a new window opens in the browser, the window keeps its page', async (t) => {
  const { home, seen, environment } = homeWithFakeBrowser();
  for (const name of RENDERING_SWITCHES) assert.equal(process.env[name], undefined, `${name} is set for the test`);
  const app = await startProgram({ wm: false, home });
  t.after(() => app.stop());
  // Each link is pressed as the user would (a WebDriver click is a user gesture).
  const clickLink = async (href) => {
    await app.execute(`
      const a = document.createElement('a');
      a.id = 'test-link'; a.href = arguments[0]; a.target = '_blank'; a.textContent = 'link';
      a.style.cssText = 'position:fixed;left:10px;top:300px;z-index:1000;font-size:30px';
      document.body.appendChild(a);`, [href]);
    await app.click('#test-link');
    await app.execute(`document.getElementById('test-link').remove()`);
  };
  await clickLink('https://example.invalid/banner?x=1');
  await clickLink('ftp://example.invalid/file');
  await clickLink('http://example.invalid/other');
  await waitUntil(() => seen().length >= 2, 10000, 'the browser to be asked');
  // The pause is the point: the ftp link must not reach the browser late either.
  await sleep(500);
  assert.deepEqual(seen(), ['https://example.invalid/banner?x=1', 'http://example.invalid/other']);
  // The browser got the user's environment, without the program's rendering switches.
  assert.ok(environment().includes('HOME'), environment().join(' '));
  for (const name of RENDERING_SWITCHES) assert.ok(!environment().includes(name), `the browser got ${name}`);
  assert.equal(await app.execute('return location.href'), 'tunora://localhost/');
  const windows = await app.x('xdotool', 'search', '--pid', String(app.pid), '--name', '.');
  assert.ok(windows.stdout.trim().split('\n').length >= 1);
});

test("a script's clicks and window.open() never open the browser; the user's click does", async (t) => {
  const { home, seen } = homeWithFakeBrowser();
  const app = await startProgram({ wm: false, home });
  t.after(() => app.stop());
  await app.execute(`
    for (const [id, target] of [['same', ''], ['blank', '_blank']]) {
      const a = document.createElement('a');
      a.id = id; a.href = 'https://example.invalid/' + id; a.target = target; a.textContent = id;
      a.style.cssText = 'position:fixed;left:10px;top:' + (id === 'same' ? 300 : 360) + 'px;z-index:1000;font-size:30px';
      document.body.appendChild(a);
    }
    document.getElementById('same').click();
    document.getElementById('blank').click();
    window.open('https://example.invalid/opened');`);
  // The pause is the point: none of the script's attempts may reach the browser during it.
  await sleep(1500);
  assert.deepEqual(seen(), []);
  assert.equal(await app.execute('return location.href'), 'tunora://localhost/');
  await app.click('#same');
  await waitUntil(() => seen().length === 1, 10000, 'the browser to be asked');
  assert.deepEqual(seen(), ['https://example.invalid/same']);
  assert.equal(await app.execute('return location.href'), 'tunora://localhost/');
});

test('the top frame keeps the app page; local documents stay in frames', async (t) => {
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());
  // Frames may still show local documents of the page.
  const framed = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const f = document.createElement('iframe');
    f.src = URL.createObjectURL(new Blob(['<p>in a frame</p>'], { type: 'text/html' }));
    f.onload = () => done(f.contentDocument.body.textContent);
    document.body.appendChild(f);`);
  assert.equal(framed, 'in a frame');
  const tries = [
    `location.href = 'about:blank'`,
    `location.href = URL.createObjectURL(new Blob(['<p>blob page</p>'], { type: 'text/html' }))`,
    `location.href = 'data:text/html,<p>data page</p>'`,
    `location.replace('about:blank#x')`,
    // Commits without a response to refuse: the committed address sends the window back.
    `location.href = 'about:srcdoc'`,
  ];
  for (const script of tries) {
    await app.execute(script);
    // The pause is the point: the top frame must show the app's page after it (the same page, or
    // the start page again where a document took its place).
    await sleep(1000);
    await waitUntil(async () => (await app.execute('return location.href')) === 'tunora://localhost/',
      10000, `the app's page after ${script}`);
  }
  // The page is whole and its bridge still answers.
  assert.ok(await app.execute(`return !!document.querySelector('.play-button')`));
  assert.deepEqual(await app.invoke('window.title'), { ok: 'Tunora' });
});
