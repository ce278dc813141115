// Browser tests of the built page in Debian's Chromium (headless, driven by playwright-core), with
// the local service API. Builds the page into a temporary folder with the service's address as its
// service base URL, serves it on 127.0.0.1 and checks what the page sends to the service (bodies
// byte for byte, headers), the console lines it writes, its fall-back when the service fails or is
// down, and that a page without the host never loads a bridge module; with a stand-in for the
// shell's bridge, that the bridge modules load on first use and the page starts without them.
//
//   cd page && node tests/browser/run.mjs [NAME-FILTER]
//
// Prints one line per test and a summary; exits non-zero when a test fails. Chromium reaches only
// 127.0.0.1: its resolver rules answer every other name "not found" without looking it up (the
// built-in stations' stream hosts included). No request interception: it would add cache headers.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startService } from '../../../tools/service/server.mjs';

const pageRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const BRIDGE_CHUNK = /^(core|window|updater|process)-[\w-]+\.js$/;
/** Headers Chromium itself puts on a fetch; the page may add Content-Type, nothing else. */
const BROWSER_HEADERS = new Set([
  'host', 'connection', 'user-agent', 'accept', 'accept-encoding', 'accept-language', 'origin', 'referer',
  'content-length', 'sec-ch-ua', 'sec-ch-ua-mobile', 'sec-ch-ua-platform', 'sec-fetch-site', 'sec-fetch-mode', 'sec-fetch-dest',
  'access-control-request-method', 'access-control-request-headers', 'access-control-request-private-network',
]);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitUntil(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---------------------------------------------------------------------------------------------
// Set-up: a static server for the built page, the service, the build.

const distDir = mkdtempSync(join(tmpdir(), 'tunora-browser-dist-'));
const dataDir = mkdtempSync(join(tmpdir(), 'tunora-browser-data-'));
const dataFile = join(dataDir, 'service.json');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2' };
const pageServer = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://page').pathname);
  let file = join(distDir, path);
  if (!file.startsWith(distDir) || !existsSync(file) || statSync(file).isDirectory()) file = join(distDir, 'index.html');
  res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
  res.end(readFileSync(file));
});
await new Promise((r) => pageServer.listen(0, '127.0.0.1', r));
const pageOrigin = `http://127.0.0.1:${pageServer.address().port}`;

let service;
let servicePort = 0;
const startOurService = async (options = {}) => {
  service = await startService({ port: servicePort, dataFile, origins: [pageOrigin], ...options });
  servicePort = service.port;
  return service;
};
await startOurService();

await new Promise((resolveBuild, reject) => {
  const child = spawn(process.execPath, [join(pageRoot, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'], {
    cwd: pageRoot,
    env: { ...process.env, TUNORA_SERVICE_BASE_URL: service.url, TUNORA_DIST_DIR: distDir },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  child.on('exit', (code) => (code === 0 ? resolveBuild() : reject(new Error(`vite build exited with ${code}`))));
});
const bridgeChunks = readdirSync(join(distDir, 'assets')).filter((f) => BRIDGE_CHUNK.test(f));

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-proxy-server'],
});

// Every request the pages of the run make, without and with a host bridge.
const browserModeRequests = [];
const hostModeRequests = [];

/**
 * A fresh browser profile with the page open; collects its console lines and requests. The
 * contact popup, which would cover the page 1.5 s after start, is kept away (as after a saved
 * address) unless contactPopup is set.
 */
async function openPage({ context = null, clock = false, requests = browserModeRequests, contactPopup = false } = {}) {
  const ctx = context ?? (await browser.newContext());
  const page = await ctx.newPage();
  if (!contactPopup) await page.addInitScript(() => { localStorage.setItem('emailProvided', 'true'); });
  const lines = [];
  const pending = [];
  page.on('console', (msg) => {
    const entry = { type: msg.type(), text: '', values: [] };
    lines.push(entry);
    pending.push(
      Promise.all(msg.args().map((h) => h.evaluate((v) => {
        if (v instanceof Error) return `${v.name}: ${v.message}`;
        try {
          return JSON.parse(JSON.stringify(v === undefined ? null : v));
        } catch {
          return String(v);
        }
      }).catch(() => '<gone>')))
        .then(([text, ...values]) => Object.assign(entry, { text: typeof text === 'string' ? text : msg.text(), values })),
    );
  });
  page.on('request', (r) => requests.push(r.url()));
  if (clock) await page.clock.install();
  await page.goto(pageOrigin + '/');
  return {
    ctx,
    page,
    /** The console lines so far, with their values resolved. */
    async lines() {
      await Promise.all(pending);
      return lines;
    },
    async waitForLine(text, type = null, count = 1) {
      return waitUntil(async () => {
        const found = (await this.lines()).filter((l) => l.text === text && (!type || l.type === type));
        return found.length >= count ? found[count - 1] : null;
      }, `console line ${JSON.stringify(text)}${count > 1 ? ` ×${count}` : ''}`);
    },
    stationName: () => page.locator('.station-name-text').textContent(),
    close: () => (context ? page.close() : ctx.close()),
  };
}

const usageBody = (installationId, firstRun) =>
  `{"installationId":"${installationId}","firstRun":${firstRun},"event":"${firstRun ? 'installation' : 'app_start'}","appVersion":"1.0.0","platform":"desktop","arch":""}`;

function assertOnlyBrowserHeaders(request, allowed = []) {
  const extra = Object.keys(request.headers).filter((h) => !BROWSER_HEADERS.has(h) && !allowed.includes(h));
  assert.deepEqual(extra, [], `unexpected headers on ${request.method} ${request.path}`);
}

const CATALOGUE_LINES = new Set([
  'Convex API response:', 'Primljene stanice sa Convex-a:', 'Stanice sa ID-jem:', '🔍 Current station after setStations:',
  '🔄 Updating currentStation:', '🔄 Menjam stream URL:', 'Error fetching stations from API:',
]);
const catalogueLines = (lines) => lines.filter((l) => CATALOGUE_LINES.has(l.text) || l.text.startsWith('📻 Station '));

// ---------------------------------------------------------------------------------------------
// Tests.

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const DIRECTORY = [
  { id: 'a1', name: 'Alpha', streamUrl: '{base}/stream/a', apiUrl: '', genre: 'POP', logoUrl: '{base}/static/logo-1.svg' },
  { name: 'Beta', streamUrl: '127.0.0.1:9/b', logoImage: '{base}/static/logo-2.svg' },
  { id: 0, name: 'Gamma', streamUrl: '{base}/stream/c' },
];

test('first start: the directory, the usage event and their console lines', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const p = await openPage();
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    const base = service.url;

    // The directory: a plain GET from the page's origin, nothing added.
    const [get] = service.requestsTo('/api/stations');
    assert.equal(get.method, 'GET');
    assert.equal(get.body, '');
    assert.equal(get.headers.origin, pageOrigin);
    assert.equal(get.headers['content-type'], undefined);
    assertOnlyBrowserHeaders(get);

    // The usage event: preflighted, compact JSON in its key order, the id kept in page storage.
    const id = await p.page.evaluate(() => localStorage.getItem('installationId'));
    assert.match(id, UUID_V4);
    assert.equal(track.body, usageBody(id, true));
    assert.equal(track.headers['content-type'], 'application/json');
    assertOnlyBrowserHeaders(track, ['content-type']);
    const [preflight] = service.requestsTo('/api/track', 'OPTIONS');
    assert.equal(preflight.headers['access-control-request-method'], 'POST');
    assert.equal(preflight.headers['access-control-request-headers'], 'content-type');
    assert.equal(service.requests.filter((r) => r.path === '/api/track').length, 2, 'one event per start');
    assert.ok(JSON.parse(readFileSync(dataFile, 'utf8')).events.some((e) => e.body.installationId === id), 'the event is kept');

    const paradise = 'https://stream.radioparadise.com/aac-128';
    const stationKeys = (s, i) => ({
      hasLogo: Boolean(s.logo),
      logoUrl: s.logo,
      logoType: s.logo === null ? 'object' : typeof s.logo,
      allKeys: Object.keys(s),
      i,
    });
    const normalised = [
      { ...DIRECTORY[0], logo: `${base}/static/logo-1.svg` },
      { ...DIRECTORY[1], id: 2, logo: `${base}/static/logo-2.svg` },
      { ...DIRECTORY[2], id: 3, logo: null },
    ].map((s) => JSON.parse(JSON.stringify(s).replaceAll('{base}', base)));
    const received = JSON.parse(JSON.stringify(DIRECTORY).replaceAll('{base}', base));
    const expected = [
      ['log', '🔄 Menjam stream URL:', [{ from: '', to: paradise }]],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Radio Paradise', new: 'Radio Paradise', hasLogo: false }]],
      ['log', 'Convex API response:', [{ stations: received }]],
      ['log', 'Primljene stanice sa Convex-a:', [received]],
      ['log', 'Stanice sa ID-jem:', [normalised]],
      ...normalised.map((s, i) => {
        const { i: _, ...record } = stationKeys(s, i);
        return ['log', `📻 Station ${i + 1} (${s.name}):`, [record]];
      }),
      ['log', '🔍 Current station after setStations:', [normalised[0]]],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Radio Paradise', new: 'Alpha', hasLogo: true, logoUrl: `${base}/static/logo-1.svg` }]],
      ['log', '🔄 Menjam stream URL:', [{ from: paradise, to: `${base}/stream/a` }]],
    ];
    assert.deepEqual(catalogueLines(await p.lines()).map((l) => [l.type, l.text, l.values]), expected);
    assert.equal(await p.stationName(), 'Alpha');

    // Without the host the window buttons do nothing (and load nothing).
    await p.page.click('.minimize-button');
    await p.page.click('.close-button');
    await sleep(300);
    assert.equal(await p.stationName(), 'Alpha');
  } finally {
    await p.close();
  }
});

test('a later start sends "app_start" with the stored id', async () => {
  const context = await browser.newContext();
  try {
    service.control.clear();
    const first = await openPage({ context });
    await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the first usage event');
    const id = await first.page.evaluate(() => localStorage.getItem('installationId'));
    await first.close();
    const second = await openPage({ context });
    const [, again] = await waitUntil(() => service.requestsTo('/api/track', 'POST')[1] && service.requestsTo('/api/track', 'POST'), 'the second usage event');
    assert.equal(again.body, usageBody(id, false));
    await second.close();
  } finally {
    await context.close();
  }
});

for (const [label, fault, error] of [
  ['status 500', { status: 500, body: '{"stations":[{"id":1,"name":"Wrong"}]}' }, 'Error: Failed to fetch stations'],
  ['an answer that is not JSON', 'not-json', /^SyntaxError: /],
  ['a dropped connection', 'reset', 'TypeError: Failed to fetch'],
]) {
  test(`directory failure (${label}): the built-in stations stay`, async () => {
    service.control.setDirectory({ stations: DIRECTORY });
    service.control.fail('stations', fault);
    const p = await openPage();
    try {
      const line = await p.waitForLine('Error fetching stations from API:', 'error');
      if (typeof error === 'string') assert.deepEqual(line.values, [error]);
      else assert.match(line.values[0], error);
      await sleep(200);
      const texts = catalogueLines(await p.lines()).map((l) => l.text);
      assert.deepEqual(texts, ['🔄 Menjam stream URL:', '🔄 Updating currentStation:', 'Error fetching stations from API:']);
      assert.equal(await p.stationName(), 'Radio Paradise');
    } finally {
      service.control.fail('stations', null);
      await p.close();
    }
  });
}

test('an answer without stations changes nothing and writes no error', async () => {
  service.control.setDirectory({ stations: [] });
  const p = await openPage();
  try {
    await p.waitForLine('Convex API response:');
    await sleep(200);
    const lines = catalogueLines(await p.lines());
    assert.deepEqual(lines.map((l) => l.text), ['🔄 Menjam stream URL:', '🔄 Updating currentStation:', 'Convex API response:']);
    assert.deepEqual(lines[2].values, [{ stations: [] }]);
    assert.equal(await p.stationName(), 'Radio Paradise');
  } finally {
    await p.close();
  }
});

test('a failed refresh while a directory is shown falls back to the built-ins by id, and back', async () => {
  service.control.setDirectory({ stations: [{ id: 3, name: 'Gamma', streamUrl: '{base}/stream/c' }, { id: 9, name: 'Nine', streamUrl: '{base}/stream/9' }] });
  const p = await openPage({ clock: true });
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    assert.equal(await p.stationName(), 'Gamma');
    service.control.fail('stations', { status: 503 });
    await p.page.clock.runFor(30_000);
    await p.waitForLine('🔄 Updating currentStation:', 'log', 3);
    const lines = catalogueLines(await p.lines());
    assert.deepEqual(lines.slice(-3).map((l) => [l.type, l.text, l.values]), [
      ['error', 'Error fetching stations from API:', ['Error: Failed to fetch stations']],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Gamma', new: 'SomaFM Groove Salad', hasLogo: false }]],
      ['log', '🔄 Menjam stream URL:', [{ from: `${service.url}/stream/c`, to: 'http://ice1.somafm.com/groovesalad-128-mp3' }]],
    ]);
    assert.equal(await p.stationName(), 'SomaFM Groove Salad');

    // A second failure leaves the built-in list alone; the service's return brings the directory back.
    await p.page.clock.runFor(30_000);
    await p.waitForLine('Error fetching stations from API:', 'error', 2);
    service.control.fail('stations', null);
    await p.page.clock.runFor(30_000);
    await p.waitForLine('🔄 Updating currentStation:', 'log', 4);
    assert.equal(await p.stationName(), 'Gamma');
    assert.equal((await p.lines()).filter((l) => l.text === '🔄 Updating currentStation:').length, 4);
  } finally {
    service.control.fail('stations', null);
    await p.close();
  }
});

test('a directory service that never answers holds one connection, and other service calls go through', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.fail('stations', 'hang');
  service.control.clear();
  const p = await openPage({ clock: true });
  try {
    // Three minutes of refresh periods (every 30 s), in steps of 5 s.
    let most = 0;
    for (let step = 0; step < 36; step++) {
      await p.page.clock.runFor(5_000);
      await sleep(30);
      most = Math.max(most, service.openRequests('/api/stations'));
    }
    // Each refresh reaches the service in turn and is given up after 15 s, so no more than one hangs
    // at a time: six hung connections to one server would hold back every other call to it.
    const banners = p.page.evaluate((base) => fetch(`${base}/api/banners`).then((r) => r.status), service.url);
    assert.equal(await Promise.race([banners, sleep(5_000).then(() => 'held back')]), 200);
    assert.equal(most, 1);
    assert.equal(service.requestsTo('/api/stations').length, 7);
    const errors = (await p.lines()).filter((l) => l.text === 'Error fetching stations from API:');
    assert.equal(errors.length, 6);
    for (const line of errors) assert.deepEqual(line.values, ['Error: No answer from the service within 15 s']);
    assert.equal(await p.stationName(), 'Radio Paradise');
  } finally {
    service.control.fail('stations', null);
    await p.close();
  }
});

test('with the service down the page starts on the built-in stations and reports both failures', async () => {
  const before = JSON.parse(readFileSync(dataFile, 'utf8')).events.length;
  await service.close();
  try {
    const p = await openPage();
    try {
      const directory = await p.waitForLine('Error fetching stations from API:', 'error');
      const usage = await p.waitForLine('Error sending usage event:', 'error');
      assert.deepEqual(directory.values, ['TypeError: Failed to fetch']);
      assert.deepEqual(usage.values, ['TypeError: Failed to fetch']);
      assert.equal(await p.stationName(), 'Radio Paradise');
    } finally {
      await p.close();
    }
  } finally {
    await startOurService();
  }
  // The service started again on the same port keeps what it was told before.
  assert.equal(service.data.events.length, before);
});

/**
 * A stand-in for the shell's bridge, put on the window before the page's script runs. `proxy_http`
 * fails, or gives the one answer `proxy` ({ status, body }) to every request. The page's reports of
 * what plays (`set_now_playing`) are kept apart from the other calls.
 */
async function hostContext(proxy = null) {
  const ctx = await browser.newContext();
  await ctx.addInitScript((proxyAnswer) => {
    window.__hostCalls = [];
    window.__nowPlaying = [];
    window.__TUNORA_IPC__ = {
      invoke(name, args) {
        if (name === 'set_now_playing') {
          window.__nowPlaying.push(args);
          return Promise.resolve(null);
        }
        window.__hostCalls.push([name, args]);
        if (name === 'get_installation_id') return Promise.resolve({ installationId: 'host-id', firstRun: false });
        if (name === 'proxy_http') return proxyAnswer ? Promise.resolve(proxyAnswer) : Promise.reject('no network here');
        return Promise.resolve(null);
      },
    };
  }, proxy);
  return ctx;
}
const chunkRequests = (kind) => hostModeRequests.filter((u) => u.startsWith(pageOrigin) && new RegExp(`/assets/${kind}-[\\w-]+\\.js$`).test(u));

test('inside a host the bridge modules load on first use', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const ctx = await hostContext();
  hostModeRequests.length = 0;
  const p = await openPage({ context: ctx, requests: hostModeRequests });
  try {
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    assert.equal(track.body, usageBody('host-id', false));
    assert.deepEqual(await p.page.evaluate(() => window.__hostCalls), [['get_installation_id', {}]]);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('installationId')), null);
    // The host hears what plays: the directory's first station with its logo, not playing yet.
    const report = await waitUntil(async () => {
      const last = await p.page.evaluate(() => window.__nowPlaying.at(-1));
      return last?.station === 'Alpha' && last;
    }, 'the report of what plays');
    assert.deepEqual(report, { station: 'Alpha', title: 'Alpha', artist: '', artUrl: `${service.url}/static/logo-1.svg`, playing: false, volume: 0.5 });
    assert.equal(chunkRequests('core').length, 1);
    assert.equal(chunkRequests('window').length, 0);

    await p.page.click('.minimize-button');
    await p.page.click('.close-button');
    await waitUntil(async () => (await p.page.evaluate(() => window.__hostCalls.length)) === 3, 'the window calls');
    assert.deepEqual((await p.page.evaluate(() => window.__hostCalls)).slice(1), [['window.minimize', {}], ['window.close', {}]]);
    assert.equal(chunkRequests('window').length, 1);
    assert.equal(chunkRequests('core').length, 1, 'the command module is loaded once');
  } finally {
    await ctx.close();
  }
});

test('inside a host the page starts while the command module is still on its way', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const ctx = await hostContext();
  let held = 0;
  await ctx.route(/\/assets\/core-[\w-]+\.js$/, () => { held++; });
  const p = await openPage({ context: ctx, requests: hostModeRequests });
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    assert.equal(await p.stationName(), 'Alpha');
    assert.equal(held, 1);
    assert.deepEqual(await p.page.evaluate(() => window.__hostCalls), []);
    assert.equal(service.requestsTo('/api/track', 'POST').length, 0);
  } finally {
    await ctx.close();
  }
});

test('a Centova answer whose artist is an object: the card and the history show text, one entry per song', async () => {
  service.control.setDirectory({ stations: [{ id: 5, name: 'Centova', streamUrl: '{base}/stream/c', apiUrl: 'http://127.0.0.1:9', apiType: 'centova', username: 'dj' }] });
  const hostile = { type: 'result', data: [{ song: { s: 1 }, listeners: {}, title: ['x'], track: { artist: { name: 'Ana' }, title: 'Pesma', imageurl: {} } }] };
  const ctx = await hostContext({ status: 200, body: JSON.stringify(hostile) });
  // No audio here: a play request succeeds without sound, so the station counts as playing.
  await ctx.addInitScript(() => { HTMLMediaElement.prototype.play = () => Promise.resolve(); });
  const errors = [];
  const p = await openPage({ context: ctx, clock: true, requests: hostModeRequests });
  p.page.on('pageerror', (e) => errors.push(e));
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    await p.page.click('.play-button');
    await p.waitForLine('Postavljam metadata state:');
    for (let poll = 2; poll <= 3; poll++) {
      await p.page.clock.runFor(18_000);
      await p.waitForLine('Postavljam metadata state:', 'log', poll);
    }
    assert.equal(await p.page.locator('.song-title').textContent(), 'Pesma');
    assert.equal((await p.page.locator('.song-artist').textContent()).trim(), 'Radio Station');
    await p.page.click('.history-button');
    await p.page.locator('.history-card').first().waitFor({ timeout: 5000 });
    assert.deepEqual(await p.page.locator('.history-card').allTextContents(), [`PesmaRadio Station${await p.page.locator('.history-time').textContent()}`]);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
  }
});

test('contact address and proposal: compact JSON, preflighted; the proposal form loads on first opening', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const requests = [];
  const p = await openPage({ contactPopup: true, requests });
  try {
    const { page } = p;
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    const { installationId } = JSON.parse(track.body);
    await page.locator('.contact-input').fill(' ana@primer.rs ');
    await page.locator('.contact-input').press('Enter');
    await page.locator('.contact-layer').waitFor({ state: 'detached' });
    const [contact] = service.requestsTo('/api/license/contact');
    assert.equal(contact.body, `{"installationId":"${installationId}","email":"ana@primer.rs"}`);
    assertOnlyBrowserHeaders(contact, ['content-type']);
    assert.equal(service.requestsTo('/api/license/contact', 'OPTIONS').length, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('emailProvided')), 'true');

    const chunk = (u) => /\/assets\/submission-panel-[\w-]+\.js$/.test(u);
    assert.deepEqual(requests.filter(chunk), [], 'no proposal form before it is opened');
    await page.click('.menu-button');
    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    assert.equal(requests.filter(chunk).length, 1);
    await page.fill('[name="name"]', 'Ćao Radio');
    await page.fill('[name="streamUrl"]', ' 10.0.0.5:8000/live ');
    await page.fill('[name="apiUrl"]', '10.0.0.5:8000');
    await page.click('.form-submit');
    await page.locator('.form-status.is-success').waitFor();
    const [submit] = service.requestsTo('/api/stations/submit');
    const { createdAt } = JSON.parse(submit.body);
    assert.equal(submit.body, '{"name":"Ćao Radio","streamUrl":"http://10.0.0.5:8000/live","apiUrl":"http://10.0.0.5:8000","apiType":"shoutcast",' +
      `"username":"","genre":"","quality":"","accent":"rgba(59, 130, 246, 0.4)","listeners":"0","createdAt":${createdAt}}`);
    assertOnlyBrowserHeaders(submit, ['content-type']);
    // Closed and opened again, the panel comes back at once, without another request.
    await page.click('.submission-panel .panel-close');
    await page.click('.menu-button');
    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    assert.equal(requests.filter(chunk).length, 1);
  } finally {
    await p.close();
  }
});

// ---------------------------------------------------------------------------------------------
// Accessibility: axe-core on every view, and the keyboard.

const AXE_SOURCE = readFileSync(join(pageRoot, 'node_modules/axe-core/axe.min.js'), 'utf8');

/**
 * Texts whose design colours stay although axe finds them below its contrast ratio, by a selector
 * of the text, with the design's colour pair. axe measures the colours as shown (opacity and
 * translucent layers composited), so the pair it reports may differ a little from the design's.
 * Any other text below the ratio fails.
 */
const KEPT_CONTRAST = [
  ['.product-label span', '"TUNORA": #94a3b8 on the header\'s white'],
  ['.song-genre', 'genre line: #3b82f6 on white, 9 px'],
  ['.song-title', 'song title while paused: #1e293b at opacity 0.4'],
  ['.song-artist span', 'artist line: #94a3b8 on white'],
  ['.volume-label span', '"Glasnoća": #cbd5e1 on white'],
  ['.volume-percent', 'percentage: #cbd5e1 while paused, #3b82f6 while playing'],
  ['.footer-version span', '"v4.6 PRO": #94a3b8 at opacity 0.5, 7 px'],
  ['.contact-save', '"Sačuvaj": white on #3b82f6'],
  ['.form-submit span', '"Pošalji na Odobrenje": white on #3b82f6'],
  ['.contact-skip', '"Preskoči za sad": #94a3b8 on white'],
  ['.history-empty-title', 'empty history\'s title: #94a3b8 on white'],
  ['.history-empty-hint', 'empty history\'s hint: #cbd5e1 on white'],
  ['.history-time span', 'a history entry\'s time: #94a3b8 on white'],
];
/**
 * What axe measured in this run, by text: below its ratio (kept), and what it could not judge for
 * certain; the lowest ratio seen, with its colours and scene.
 */
const measuredContrast = { kept: new Map(), unsure: new Map() };
function noteContrast(kind, node, scene) {
  const { fgColor, bgColor, contrastRatio } = node.data ?? {};
  const key = node.kept ?? node.target;
  const seen = measuredContrast[kind].get(key);
  if (contrastRatio && (!seen || contrastRatio < seen.ratio)) {
    measuredContrast[kind].set(key, { ratio: contrastRatio, colours: `${fgColor} on ${bgColor}`, scene });
  }
}

/**
 * Runs axe-core on the page as it stands (every rule of its default set) and fails on any
 * violation, colour contrast apart, where only the texts of KEPT_CONTRAST may fall short.
 */
async function assertAccessible(page, scene) {
  const { violations, unsure } = await page.evaluate(async ({ source, kept }) => {
    if (!window.axe) (0, eval)(source);
    // The card's shine layer lies over all of it: clear at rest, hidden from assistive technology,
    // but axe cannot tell the colours beneath it. It steps aside while axe looks.
    const shine = document.querySelector('.shine');
    shine?.style.setProperty('display', 'none');
    const result = await window.axe.run(document, { resultTypes: ['violations', 'incomplete'], elementRef: true });
    shine?.style.removeProperty('display');
    const nodes = (v) => v.nodes.map((n) => ({
      target: n.target.join(' '),
      html: n.html.slice(0, 120),
      kept: kept.find((css) => n.element?.matches(css)) ?? null,
      data: [...n.any, ...n.none].find((c) => c.id === 'color-contrast')?.data ?? null,
    }));
    return {
      violations: result.violations.map((v) => ({ id: v.id, help: v.help, nodes: nodes(v) })),
      unsure: result.incomplete.filter((v) => v.id === 'color-contrast').flatMap(nodes),
    };
  }, { source: AXE_SOURCE, kept: KEPT_CONTRAST.map(([css]) => css) });
  assert.deepEqual(violations.filter((v) => v.id !== 'color-contrast'), [], `${scene}: axe violations`);
  const contrast = violations.find((v) => v.id === 'color-contrast')?.nodes ?? [];
  for (const node of contrast) noteContrast('kept', node, scene);
  for (const node of unsure) noteContrast('unsure', node, scene);
  const unknown = contrast.filter((n) => !n.kept).map((n) => `${n.data?.fgColor} on ${n.data?.bgColor} (${n.data?.contrastRatio}) at ${n.target}`);
  assert.deepEqual(unknown, [], `${scene}: texts below axe's contrast ratio whose colours the design does not keep`);
}

const A11Y_DIRECTORY = [
  { id: 'a1', name: 'Alpha', streamUrl: '{base}/stream/a', apiUrl: 'http://127.0.0.1:9', apiType: 'icecast', genre: 'POP', quality: '128k MP3', country: 'Srbija', featured: true, logoUrl: '{base}/static/logo-1.svg' },
  { id: 'b2', name: 'Beta Radio', streamUrl: '{base}/stream/b', apiUrl: 'http://127.0.0.1:9', apiType: 'icecast', genre: 'ROCK', country: 'Hrvatska' },
  { id: 'c3', name: 'Gamma', streamUrl: '{base}/stream/c', genre: 'JAZZ' },
];

/** A host stand-in whose stream servers name a song, and audio that plays without sound. */
async function playableContext() {
  const ctx = await hostContext({ status: 200, body: JSON.stringify({ icestats: { source: { title: 'Ana - Prva pesma', listeners: 5 } } }) });
  await ctx.addInitScript(() => { HTMLMediaElement.prototype.play = () => Promise.resolve(); });
  return ctx;
}

test('axe: the card paused and playing, both panels, the contact popup and the proposal form', async () => {
  service.control.setDirectory({ stations: A11Y_DIRECTORY });
  const ctx = await playableContext();
  const p = await openPage({ context: ctx, requests: [], contactPopup: true });
  const { page } = p;
  try {
    await page.locator('.contact-box').waitFor();
    await page.locator('.banner-next').waitFor();
    await assertAccessible(page, 'contact popup');
    // The popup holds the focus in its address field; Escape closes it like "Preskoči za sad".
    assert.equal(await page.evaluate(() => document.activeElement.className), 'contact-input');
    await page.keyboard.press('Escape');
    await page.locator('.contact-layer').waitFor({ state: 'detached' });
    await waitUntil(async () => (await p.stationName()) === 'Alpha', 'the directory');
    await assertAccessible(page, 'card, paused');

    await page.click('.play-button');
    await page.locator('.card.is-playing').waitFor();
    await page.locator('.song-title', { hasText: 'Prva pesma' }).waitFor();
    await assertAccessible(page, 'card, playing');

    await page.click('.history-button');
    await page.locator('.history-card').waitFor();
    await assertAccessible(page, 'history');
    await page.click('.history-panel .panel-close');

    await page.click('.menu-button');
    await page.locator('.channel-panel .station-row-button').first().waitFor();
    await assertAccessible(page, 'channel list');

    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    await assertAccessible(page, 'proposal form');
    await page.click('.form-submit');
    await page.fill('[name="name"]', 'Nova');
    await page.fill('[name="streamUrl"]', '10.0.0.7:8000/pristupacnost');
    await page.fill('[name="apiUrl"]', '10.0.0.7:8000');
    await page.click('.form-submit');
    await page.locator('.form-status.is-success').waitFor();
    await assertAccessible(page, 'proposal form, sent');
  } finally {
    await ctx.close();
  }
});

test('axe: an empty history', async () => {
  const p = await openPage();
  try {
    await p.page.click('.history-button');
    await p.page.locator('.history-empty').waitFor();
    await assertAccessible(p.page, 'empty history');
  } finally {
    await p.close();
  }
});

test('keyboard: Tab order, focus ring, Space, arrows on the volume, Escape and focus return', async () => {
  service.control.setDirectory({ stations: A11Y_DIRECTORY });
  const ctx = await playableContext();
  const p = await openPage({ context: ctx, requests: [] });
  const { page } = p;
  /** The focused element: its last class, or its tag; and its accessible name. */
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body ? 'body' : `${[...el.classList].at(-1) ?? el.tagName.toLowerCase()}: ${el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent.trim()}`;
  });
  const ring = (css) => page.evaluate((sel) => {
    const style = getComputedStyle(document.querySelector(sel));
    return `${style.outlineStyle} ${style.outlineColor}`;
  }, css);
  const BLUE_RING = 'solid rgb(59, 130, 246)';
  try {
    await page.locator('.banner-next').waitFor();
    await waitUntil(async () => (await p.stationName()) === 'Alpha', 'the directory');
    // The screen's keys come with the chunk loaded after the first frame; its media session tells.
    await waitUntil(() => page.evaluate(() => window.__nowPlaying.length > 0), 'the later chunk');

    const order = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, [
      'menu-button: Popis kanala', 'history-button: Prošle pesme', 'minimize-button: Minimizuj', 'close-button: Zatvori',
      'heart-button: Omiljeno', 'previous-button: Prethodna stanica', 'play-button: Pusti', 'next-button: Sledeća stanica',
      'volume-input: Glasnoća', 'banner-prev: Prethodni baner', 'banner-link: Tunora radio', 'banner-next: Sledeći baner',
    ]);

    // The focus ring: in the card's blue for the keyboard (on the track for the unseen slider),
    // none after a press of the mouse.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'volume-input: Glasnoća');
    assert.equal(await ring('.volume-track'), BLUE_RING);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('.volume-percent').textContent(), '51%');
    assert.equal(await page.locator('.volume-input').getAttribute('aria-valuetext'), '51%');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'play-button: Pusti');
    assert.equal(await ring('.play-button'), BLUE_RING);
    await page.keyboard.press('Space');
    await page.locator('.card.is-playing').waitFor();
    assert.equal(await focused(), 'play-button: Pauziraj');
    await page.click('.next-button');
    assert.match(await ring('.next-button'), /^none /);
    assert.match(await ring('.volume-track'), /^none /);

    // Space on the card where no control has the focus plays and pauses.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    await page.locator('.card:not(.is-playing)').waitFor();
    await page.keyboard.press('Space');
    await page.locator('.card.is-playing').waitFor();

    // The channel list: Enter opens it with the focus in the search field, Tab goes round inside,
    // Space there is text, Escape closes it and the focus is back on the menu button.
    await page.focus('.menu-button');
    await page.keyboard.press('Enter');
    await page.locator('.channel-panel').waitFor();
    assert.equal(await focused(), 'search-input: Pretraži kanale');
    await page.keyboard.type('gamma ');
    assert.deepEqual(await page.locator('.station-row-name-text').allTextContents(), []);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await page.locator('.station-row-name-text').allTextContents(), ['Gamma']);
    assert.ok(await page.locator('.card.is-playing').count(), 'typing a space plays nothing');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'panel-close: Zatvori');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'add-station-opener: Dodaj stanicu');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'panel-close: Zatvori');
    await page.keyboard.press('Escape');
    await page.locator('.channel-panel').waitFor({ state: 'detached' });
    assert.equal(await focused(), 'menu-button: Popis kanala');
    assert.equal(await ring('.menu-button'), BLUE_RING);

    // Picking a row with the keyboard (the search kept) plays it and gives the focus back.
    await page.keyboard.press('Enter');
    await page.locator('.station-row-button').first().waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'is-other: 1GammaJAZZ');
    await page.keyboard.press('Space');
    await page.locator('.channel-panel').waitFor({ state: 'detached' });
    assert.equal(await p.stationName(), 'Gamma');
    assert.equal(await focused(), 'menu-button: Popis kanala');
  } finally {
    await ctx.close();
  }
});

test('the entry script stays within 45 KiB', async () => {
  const [entry] = readdirSync(join(distDir, 'assets')).filter((f) => /^index-[\w-]+\.js$/.test(f));
  const size = statSync(join(distDir, 'assets', entry)).size;
  assert.ok(size <= 45 * 1024, `${entry} is ${size} bytes`);
});

test('no bridge module is ever requested without the host', async () => {
  assert.ok(bridgeChunks.some((f) => f.startsWith('core-')) && bridgeChunks.some((f) => f.startsWith('window-')), `the build has bridge chunks: ${bridgeChunks}`);
  const scripts = browserModeRequests.filter((u) => u.startsWith(pageOrigin) && u.endsWith('.js')).map((u) => u.split('/').pop());
  assert.ok(scripts.length > 0, 'the page loaded its script');
  assert.deepEqual(scripts.filter((f) => BRIDGE_CHUNK.test(f)), []);
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  for (const chunk of bridgeChunks) assert.ok(!html.includes(chunk), `${chunk} is not preloaded`);
});

// ---------------------------------------------------------------------------------------------

const filter = process.argv[2] ?? '';
let passed = 0;
let failed = 0;
const started = Date.now();
try {
  for (const { name, fn } of tests) {
    if (filter && !name.includes(filter)) continue;
    const t0 = Date.now();
    try {
      await fn();
      passed++;
      console.log(`ok   ${name} (${Date.now() - t0} ms)`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name} (${Date.now() - t0} ms)\n${String(error?.stack ?? error).replace(/^/gm, '     ')}`);
    }
  }
} finally {
  await browser.close();
  await service.close();
  await new Promise((r) => pageServer.close(r));
  rmSync(distDir, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
}
for (const [kind, title] of [['kept', 'below axe\'s contrast ratio, kept'], ['unsure', 'that axe could not judge for certain']]) {
  if (!measuredContrast[kind].size) continue;
  console.log(`texts ${title} (lowest ratio measured):`);
  for (const [text, { ratio, colours, scene }] of [...measuredContrast[kind]].sort((x, y) => x[1].ratio - y[1].ratio)) {
    console.log(`     ${String(ratio).padEnd(5)} ${colours.padEnd(22)} ${text}  (${scene})`);
  }
}
console.log(`browser tests: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)`);
process.exit(failed || !passed ? 1 : 0);
