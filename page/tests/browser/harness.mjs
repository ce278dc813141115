// The browser tests' harness: builds the page into a temporary folder with the local service's
// address as its service base URL, serves it on 127.0.0.1, starts the service and Debian's Chromium
// (headless, driven by playwright-core), and runs the tests that the case files under cases/
// register with test(). Chromium reaches only 127.0.0.1: its resolver rules answer every other
// name "not found" without looking it up (the built-in stations' stream hosts included). No
// request interception: it would add cache headers.
//
// Prints one line per test, what the case files report at the end, and a summary line; the run
// fails when a test fails or none ran.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startService } from '../../../tools/service/server.mjs';

export const pageRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const BRIDGE_CHUNK = /^(core|window|updater|process)-[\w-]+\.js$/;
/** Headers Chromium itself puts on a fetch; the page may add Content-Type, nothing else. */
const BROWSER_HEADERS = new Set([
  'host', 'connection', 'user-agent', 'accept', 'accept-encoding', 'accept-language', 'origin', 'referer',
  'content-length', 'sec-ch-ua', 'sec-ch-ua-mobile', 'sec-ch-ua-platform', 'sec-fetch-site', 'sec-fetch-mode', 'sec-fetch-dest',
  'access-control-request-method', 'access-control-request-headers', 'access-control-request-private-network',
]);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export async function waitUntil(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---------------------------------------------------------------------------------------------
// Set-up: a static server for the built page, the service, the build. What it makes is exported
// as live bindings, set once setUp() has run (the service anew when a test restarts it).

export let distDir;
let dataDir;
export let dataFile;
let pageServer;
export let pageOrigin;
export let service;
let servicePort = 0;
/** The bridge modules of the build. */
export let bridgeChunks;
export let browser;

/** Starts the service (again, after a test closed it) on the port of its first start. */
export const startOurService = async (options = {}) => {
  service = await startService({ port: servicePort, dataFile, origins: [pageOrigin], ...options });
  servicePort = service.port;
  return service;
};

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2' };

async function setUp() {
  distDir = mkdtempSync(join(tmpdir(), 'tunora-browser-dist-'));
  dataDir = mkdtempSync(join(tmpdir(), 'tunora-browser-data-'));
  dataFile = join(dataDir, 'service.json');
  pageServer = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://page').pathname);
    let file = join(distDir, path);
    if (!file.startsWith(distDir) || !existsSync(file) || statSync(file).isDirectory()) file = join(distDir, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(readFileSync(file));
  });
  await new Promise((r) => pageServer.listen(0, '127.0.0.1', r));
  pageOrigin = `http://127.0.0.1:${pageServer.address().port}`;
  await startOurService();

  await new Promise((resolveBuild, reject) => {
    const child = spawn(process.execPath, [join(pageRoot, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'], {
      cwd: pageRoot,
      env: { ...process.env, TUNORA_SERVICE_BASE_URL: service.url, TUNORA_DIST_DIR: distDir },
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    child.on('exit', (code) => (code === 0 ? resolveBuild() : reject(new Error(`vite build exited with ${code}`))));
  });
  bridgeChunks = readdirSync(join(distDir, 'assets')).filter((f) => BRIDGE_CHUNK.test(f));

  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-proxy-server'],
  });
}

async function tearDown() {
  await browser?.close();
  await service?.close();
  if (pageServer) await new Promise((r) => pageServer.close(r));
  for (const dir of [distDir, dataDir]) if (dir) rmSync(dir, { recursive: true, force: true });
}

// ---------------------------------------------------------------------------------------------
// What the cases share.

// Every request the pages of the run make, without and with a host bridge.
export const browserModeRequests = [];
export const hostModeRequests = [];

/**
 * A fresh browser profile with the page open; collects its console lines and requests. The
 * contact popup, which would cover the page 1.5 s after start, is kept away (as after a saved
 * address) unless contactPopup is set.
 */
export async function openPage({ context = null, clock = false, requests = browserModeRequests, contactPopup = false } = {}) {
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

export const usageBody = (installationId, firstRun) =>
  `{"installationId":"${installationId}","firstRun":${firstRun},"event":"${firstRun ? 'installation' : 'app_start'}","appVersion":"1.0.0","platform":"desktop","arch":""}`;

export function assertOnlyBrowserHeaders(request, allowed = []) {
  const extra = Object.keys(request.headers).filter((h) => !BROWSER_HEADERS.has(h) && !allowed.includes(h));
  assert.deepEqual(extra, [], `unexpected headers on ${request.method} ${request.path}`);
}

/** A directory of three stations: ids of both kinds and none, logos of both fields and none. */
export const DIRECTORY = [
  { id: 'a1', name: 'Alpha', streamUrl: '{base}/stream/a', apiUrl: '', genre: 'POP', logoUrl: '{base}/static/logo-1.svg' },
  { name: 'Beta', streamUrl: '127.0.0.1:9/b', logoImage: '{base}/static/logo-2.svg' },
  { id: 0, name: 'Gamma', streamUrl: '{base}/stream/c' },
];

/**
 * A stand-in for the shell's bridge, put on the window before the page's script runs. `proxy_http`
 * fails, or gives the one answer `proxy` ({ status, body }) to every request. The page's reports of
 * what plays (`set_now_playing`) and the stream addresses it asks to relay (`relay_stream`, answered
 * with the address itself) are kept apart from the other calls.
 */
export async function hostContext(proxy = null) {
  const ctx = await browser.newContext();
  await ctx.addInitScript((proxyAnswer) => {
    window.__hostCalls = [];
    window.__nowPlaying = [];
    window.__relayed = [];
    window.__TUNORA_IPC__ = {
      invoke(name, args) {
        if (name === 'set_now_playing') {
          window.__nowPlaying.push(args);
          return Promise.resolve(null);
        }
        // A host without a relay of its own: the element plays the station's own address.
        if (name === 'relay_stream') {
          window.__relayed.push(args.url);
          return Promise.resolve({ url: args.url });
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

// ---------------------------------------------------------------------------------------------
// The tests and their run.

const tests = [];
/** Registers a test; the tests run in the order the case files register them. */
export const test = (name, fn) => tests.push({ name, fn });

/**
 * Sets up, runs the registered tests whose names contain `filter`, calls each `report` (what a
 * case file prints after the run), tears down and exits with the outcome.
 */
export async function run({ filter = '', reports = [] } = {}) {
  let passed = 0;
  let failed = 0;
  let started;
  try {
    await setUp();
    started = Date.now();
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
    await tearDown();
  }
  for (const report of reports) report();
  console.log(`browser tests: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  process.exit(failed || !passed ? 1 : 0);
}
