// Benchmark: CPU time of the whole process tree over a stretch of playing a local Icecast stream
// with the card shown (the card renders every 150 ms while playing), beside a bare web view playing
// the same stream in a plain audio element; plus the size of the page's main script, plain and
// Brotli-compressed. Prints figures; never fails on them.
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { startProgram, startDisplay, repoRoot, defaultBin, sleep, waitUntil } from '../../e2e/lib/harness.mjs';
import { startIcecast } from '../../e2e/lib/icecast.mjs';
import { startService } from '../service/server.mjs';
import { treeCpuTicks } from './proc.mjs';
import { bareWebView } from './bare-webview.mjs';

const seconds = Number(process.env.BENCH_CPU_SECONDS ?? 60);
const settleMs = 5000;
const TICKS_PER_SECOND = 100;

/** CPU of a process tree over the measuring stretch, in percent of one core. */
async function cpuPercent(pid) {
  const start = treeCpuTicks(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const ticks = treeCpuTicks(pid) - start;
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  return (100 * ticks) / TICKS_PER_SECOND / wall;
}

async function measureProgram(screen, streamUrl) {
  const app = await startProgram({
    display: screen,
    loaded: 'interactive', // the load event waits on the live stream
    // The built-in stations' streams go to a closed local port instead of the network.
    env: { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' },
  });
  try {
    await waitUntil(async () => (await app.execute(
      `return document.querySelector('.station-name-text')?.textContent`)) === 'Bench Radio', 15000, 'the directory');
    await app.click('.play-button');
    await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 15000);
    await sleep(settleMs);
    return await cpuPercent(app.pid);
  } finally {
    await app.stop();
  }
}

// The card's level meter alone, as plain elements: 15 bars with the card's 300-ms transitions and
// delays, given new heights every 150 ms. Shows what the meter's movement itself costs in this web
// view, whatever else the page draws.
const PLAIN_METER = `<div id="m" style="display:flex;align-items:flex-end;gap:4px;width:116px;height:32px;contain:strict;margin:120px auto">
  ${'<div style="width:4px;flex-shrink:0;border-radius:9999px;background:#60a5fa;height:4px;transition:all 300ms cubic-bezier(0.4,0,0.2,1)"></div>'.repeat(15)}</div>
  <script>const bars = [...document.querySelectorAll('#m div')]; bars.forEach((b, i) => { b.style.transitionDelay = i * 20 + 'ms'; });
  setInterval(() => { for (const b of bars) b.style.height = 15 + Math.random() * 85 + '%'; }, 150);</script>`;

async function measureBare(screen, streamUrl, extra = '') {
  const bin = bareWebView(join(dirname(defaultBin)));
  const html = `<!doctype html><meta charset=utf-8><title>bare</title><body>
    <audio src="${streamUrl}" autoplay></audio>${extra}
    <script>document.querySelector('audio').addEventListener('playing', () => { document.title = 'playing'; });</script>`;
  const child = spawn(bin, [html], { env: { ...screen.env, NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  try {
    await waitUntil(() => out.includes('playing'), 15000, 'the bare web view to play');
    await sleep(settleMs);
    return await cpuPercent(child.pid);
  } finally {
    child.kill('SIGTERM');
  }
}

/** The page's main script as built into the program: the entry module under dist/assets. */
function mainScript() {
  const dist = [join(dirname(defaultBin), 'dist'), join(repoRoot, 'dist')].find((d) => existsSync(join(d, 'index.html')));
  if (!dist) return null;
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const src = html.match(/<script[^>]+src="\/?(assets\/[^"]+\.js)"/)?.[1]
    ?? `assets/${readdirSync(join(dist, 'assets')).find((f) => /^index-.*\.js$/.test(f))}`;
  const bytes = readFileSync(join(dist, src));
  const brotli = brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } });
  return { name: src, plain: bytes.length, brotli: brotli.length };
}

const ice = await startIcecast({ mounts: ['bench'] });
const streamUrl = ice.mountUrl('bench');
await ice.setSong('bench', 'Bench Artist - Bench Song');
let service;
try {
  // Test builds read their stations from this port; another run's service may still hold it.
  service = await waitUntil(() => startService({
    port: 47801,
    stations: [{ id: 1, name: 'Bench Radio', streamUrl, apiUrl: ice.url, apiType: 'icecast', genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 1 }],
    banners: [],
  }).catch((e) => (e.code === 'EADDRINUSE' ? null : Promise.reject(e))), 60000, 'port 47801', 500);
} catch (e) {
  await ice.stop();
  throw e;
}
const screen = await startDisplay({ wm: false });
try {
  const bare = await measureBare(screen, streamUrl);
  const meter = await measureBare(screen, streamUrl, PLAIN_METER);
  const ours = await measureProgram(screen, streamUrl);
  const row = (label, value, base) =>
    console.log(`${label.padEnd(44)} ${value.toFixed(1).padStart(6)} %${base ? `   ratio to the bare web view ${(value / base).toFixed(2)}x` : ''}`);
  console.log(`CPU while playing a local stream, ${seconds} s each, whole process tree (100 % = one core)`);
  row('bare web view, plain audio element', bare);
  row('bare web view, audio + the meter alone', meter, bare);
  row('tunora, card shown, playing', ours, bare);
  console.log(`target: tunora at most 2x the bare web view; tunora to the meter alone: ${(ours / meter).toFixed(2)}x`);
  const script = mainScript();
  if (script) {
    console.log(`page main script ${script.name}: ${(script.plain / 1024).toFixed(1)} KiB plain, ${(script.brotli / 1024).toFixed(1)} KiB Brotli`);
  } else {
    console.log('page main script: no built page found');
  }
} finally {
  await screen.stop();
  await service.close();
  await ice.stop();
}
