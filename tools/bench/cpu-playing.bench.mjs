// Benchmark: CPU time of the whole process tree and the frames its window draws, while a local
// Icecast stream plays with the card (and its banner strip) on screen, with the channel list open
// over the card, while it plays minimized, and paused on screen,
// each beside a bare web view doing the same with a plain audio element (playing, minimized,
// paused). The two programs take turns, BENCH_ROUNDS times (medians printed), on one display with
// a window manager and a compositor. Prints figures; never fails on them.
//
// CPU shares are of one core and depend on what else the machine runs at the time; the frame
// counts (from the X server) do not, so read them first on a busy machine.
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { startProgram, startDisplay, repoRoot, defaultBin, sleep, waitUntil, run } from '../../e2e/lib/harness.mjs';
import { startIcecast } from '../../e2e/lib/icecast.mjs';
import { startService } from '../service/server.mjs';
import { treeCpuTicks } from './proc.mjs';
import { bareWebView, windowFrames } from './bare-webview.mjs';

const seconds = Number(process.env.BENCH_CPU_SECONDS ?? 20);
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const settleMs = 3000;
const TICKS_PER_SECOND = 100;
const buildDir = dirname(defaultBin);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b), m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** CPU of a process tree (percent of one core) and frames its window drew per second. */
async function measure(pid, screen, windowId) {
  const frames = run(windowFrames(buildDir), ['count', windowId, String(seconds)], { DISPLAY: screen.display }, (seconds + 30) * 1000);
  const start = treeCpuTicks(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const ticks = treeCpuTicks(pid) - start;
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const fps = Number((await frames).stdout.match(/fps ([\d.]+)/)?.[1] ?? NaN);
  return { cpu: (100 * ticks) / TICKS_PER_SECOND / wall, fps };
}

async function windowOf(screen, pid, name) {
  return waitUntil(async () => {
    const r = await screen.x('xdotool', 'search', '--pid', String(pid), '--name', `^${name}$`);
    return r.stdout.trim().split('\n').filter(Boolean).pop();
  }, 30000, `the ${name} window`);
}

async function measureProgram(screen) {
  const app = await startProgram({
    display: screen,
    loaded: 'interactive', // the load event waits on the live stream
    // The built-in stations' streams go to a closed local port instead of the network.
    env: { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' },
  });
  try {
    await waitUntil(async () => (await app.execute(
      `return document.querySelector('.station-name-text')?.textContent`)) === 'Bench Radio', 30000, 'the directory');
    // The banner strip moves the card up when the banners arrive: the play button is clicked
    // where it stays.
    await waitUntil(() => app.execute(`return !!document.querySelector('.banner-strip img')`), 30000, 'the banners');
    const id = await app.windowId();
    await app.click('.play-button');
    await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 15000);
    await sleep(settleMs);
    const playing = await measure(app.pid, screen, id);
    // The channel list drawn over the card (its backdrop is blurred).
    await app.click('.menu-button');
    await sleep(settleMs);
    const panel = await measure(app.pid, screen, id);
    await app.click('.panel-close');
    await sleep(1000);
    await app.click('.minimize-button');
    await sleep(settleMs);
    const hidden = await app.execute('return document.visibilityState');
    const minimized = await measure(app.pid, screen, id);
    await app.x('xdotool', 'windowactivate', id);
    await sleep(1000);
    await app.click('.play-button');
    await sleep(settleMs);
    const paused = await measure(app.pid, screen, id);
    return { playing, panel, minimized, paused, hidden };
  } finally {
    await app.stop();
  }
}

/** A bare web view that plays the stream in an audio element and pauses it when told. */
async function measureBare(screen, streamUrl) {
  let release;
  const held = new Promise((r) => { release = r; });
  const control = createServer((req, res) => {
    held.then(() => res.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('pause'));
  });
  await new Promise((r) => control.listen(0, '127.0.0.1', r));
  const html = `<!doctype html><meta charset=utf-8><title>bare</title><body>
    <audio src="${streamUrl}" autoplay></audio>
    <script>const a = document.querySelector('audio');
    a.addEventListener('playing', () => { document.title = 'playing'; });
    a.addEventListener('pause', () => { document.title = 'paused'; });
    fetch('http://127.0.0.1:${control.address().port}/').then(() => a.pause());</script>`;
  const child = spawn(bareWebView(buildDir), [html], { env: { ...screen.env, NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  try {
    await waitUntil(() => out.includes('playing'), 30000, 'the bare web view to play');
    const id = await windowOf(screen, child.pid, 'playing');
    await sleep(settleMs);
    const playing = await measure(child.pid, screen, id);
    await screen.x('xdotool', 'windowminimize', id);
    await sleep(settleMs);
    const minimized = await measure(child.pid, screen, id);
    await screen.x('xdotool', 'windowactivate', id);
    await sleep(1000);
    release();
    await waitUntil(() => out.includes('paused'), 15000, 'the bare web view to pause');
    await sleep(settleMs);
    const paused = await measure(child.pid, screen, id);
    return { playing, minimized, paused };
  } finally {
    child.kill('SIGTERM');
    control.closeAllConnections?.();
    control.close();
  }
}

/** The page's scripts as built into the program: the entry module and the lazy chunks. */
function scripts() {
  const dist = [join(buildDir, 'dist'), join(repoRoot, 'dist')].find((d) => existsSync(join(d, 'index.html')));
  if (!dist) return null;
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const main = html.match(/<script[^>]+src="\/?assets\/([^"]+\.js)"/)?.[1];
  return readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js') || f.endsWith('.css')).map((f) => {
    const bytes = readFileSync(join(dist, 'assets', f));
    const brotli = brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } });
    return { name: f, main: f === main, plain: bytes.length, brotli: brotli.length };
  }).sort((a, b) => Number(b.main) - Number(a.main) || b.plain - a.plain);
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
    // Two banners, as a listener sees them: the strip sits in the card while it plays.
    banners: [
      { imageUrl: '{base}/static/banner-1.svg', linkUrl: 'https://tunora.app/', title: 'Jedan' },
      { imageUrl: '{base}/static/banner-2.svg', title: 'Dva' },
    ],
  }).catch((e) => (e.code === 'EADDRINUSE' ? null : Promise.reject(e))), 60000, 'port 47801', 500);
} catch (e) {
  await ice.stop();
  throw e;
}
const screen = await startDisplay({ wm: true, compositor: true });
try {
  const bare = [], ours = [];
  for (let i = 0; i < rounds; i++) {
    bare.push(await measureBare(screen, streamUrl));
    ours.push(await measureProgram(screen));
  }
  console.log(`CPU of the whole process tree (100 % = one core) and frames drawn per second, ${seconds} s each, median of ${rounds} rounds`);
  console.log('(CPU shares rise and fall with whatever else runs on the machine; frame counts do not)');
  for (const state of ['playing', 'minimized', 'paused']) {
    const label = { playing: 'playing, card on screen', minimized: 'playing, minimized', paused: 'paused, card on screen' }[state];
    const o = median(ours.map((r) => r[state].cpu)), b = median(bare.map((r) => r[state].cpu));
    const of = median(ours.map((r) => r[state].fps)), bf = median(bare.map((r) => r[state].fps));
    console.log(`${label.padEnd(26)} tunora ${o.toFixed(1).padStart(5)} %  ${of.toFixed(1).padStart(5)} fps   bare web view ${b.toFixed(1).padStart(5)} %  ${bf.toFixed(1).padStart(5)} fps   ratio ${(o / b).toFixed(2)}x`);
  }
  const panel = median(ours.map((r) => r.panel.cpu)), panelFps = median(ours.map((r) => r.panel.fps));
  const barePlaying = median(bare.map((r) => r.playing.cpu)), barePlayingFps = median(bare.map((r) => r.playing.fps));
  console.log(`${'playing, channel list open'.padEnd(26)} tunora ${panel.toFixed(1).padStart(5)} %  ${panelFps.toFixed(1).padStart(5)} fps   bare web view ${barePlaying.toFixed(1).padStart(5)} %  ${barePlayingFps.toFixed(1).padStart(5)} fps   ratio ${(panel / barePlaying).toFixed(2)}x (against it playing)`);
  const spread = (xs) => `${Math.min(...xs).toFixed(1)}..${Math.max(...xs).toFixed(1)}`;
  console.log(`ratio to the bare web view in each round (playing / channel list open): ${ours.map((r, i) => `${(r.playing.cpu / bare[i].playing.cpu).toFixed(2)}x/${(r.panel.cpu / bare[i].playing.cpu).toFixed(2)}x`).join(', ')}; tunora playing ${spread(ours.map((r) => r.playing.cpu))} %, bare ${spread(bare.map((r) => r.playing.cpu))} %`);
  console.log(`each round, tunora: ${ours.map((r) => `${r.playing.cpu.toFixed(1)}/${r.minimized.cpu.toFixed(1)}/${r.paused.cpu.toFixed(1)} %`).join(', ')}; bare: ${bare.map((r) => `${r.playing.cpu.toFixed(1)}/${r.minimized.cpu.toFixed(1)}/${r.paused.cpu.toFixed(1)} %`).join(', ')} (playing/minimized/paused)`);
  console.log(`page visibility while minimized: ${[...new Set(ours.map((r) => r.hidden))].join(', ')}`);
  console.log('aims: playing on screen and with a panel open at most 2x the bare web view playing; minimized and paused at most 1.5x');
  const files = scripts();
  if (files) {
    for (const f of files) console.log(`page ${f.main ? 'main script' : f.name.endsWith('.css') ? 'stylesheet ' : 'lazy chunk '} ${f.name.padEnd(24)} ${(f.plain / 1024).toFixed(1).padStart(5)} KiB plain, ${(f.brotli / 1024).toFixed(1).padStart(5)} KiB Brotli${f.main ? '   (aim: at most 45 KiB plain)' : ''}`);
  } else {
    console.log('page scripts: no built page found');
  }
} finally {
  await screen.stop();
  await service.close();
  await ice.stop();
}
