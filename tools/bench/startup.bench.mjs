// Benchmark: time from process start to the first frame of the page's content on screen, and PSS
// of the idle program's process tree, each beside a bare web view showing an empty page, taking
// turns BENCH_RUNS times (medians printed). The program measured is TUNORA_RELEASE_BIN when given
// (a release build: no automation compiled in, no inspector server, which both delay the first
// paint), else the test build. The first frame is seen from the X server: the first moment a pixel
// of the window shows the page's colour there (the card's white for the program, the page's
// background for the bare web view). Prints figures; never fails on them.
import { mkdtempSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { startDisplay, sleep, run, defaultBin } from '../../e2e/lib/harness.mjs';
import { treePssKiB } from './proc.mjs';
import { bareWebView, windowFrames } from './bare-webview.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);
const settleMs = 5000;
const bin = process.env.TUNORA_RELEASE_BIN ?? defaultBin;
const buildDir = dirname(defaultBin);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const BARE_PAGE = '<!doctype html><meta charset=utf-8><title>bare</title><body style="background:#2563eb">.</body>';

/** Starts a command through the frame watcher; resolves when its first frame showed. */
async function firstFrame(screen, x, y, rgb, name, command, env) {
  const r = await run(windowFrames(buildDir), ['first', String(x), String(y), rgb, name, '--', ...command], { ...screen.env, ...env });
  const m = r.stdout.match(/first-frame (\S+) pid (\d+)/);
  if (!m) throw new Error(`frame watcher: ${r.stdout}${r.stderr}`);
  return { ms: Number(m[1]), pid: Number(m[2]) };
}

// One home for every run, as for a user starting the program again: caches the first start fills
// (the media framework's plugin registry above all, which takes a second to build) stay warm.
const home = mkdtempSync(join(tmpdir(), 'tunora-bench-home-'));
const runtime = join(home, '.runtime');
mkdirSync(runtime);
chmodSync(runtime, 0o700);

async function once(screen, which) {
  let started;
  if (which === 'tunora') {
    // A point of the card's plain white (right of the next button).
    started = await firstFrame(screen, 350, 440, 'ffffff', 'Tunora', [bin], {
      HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CACHE_HOME: join(home, '.cache'), NO_AT_BRIDGE: '1', GTK_A11Y: 'none',
      http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost',
    });
  } else {
    started = await firstFrame(screen, 200, 350, '2563eb', 'bare', [bareWebView(buildDir), BARE_PAGE], { NO_AT_BRIDGE: '1' });
  }
  try {
    await sleep(settleMs);
    return { firstFrameMs: started.ms, pssKiB: treePssKiB(started.pid) };
  } finally {
    try { process.kill(started.pid, 'SIGTERM'); } catch { /* gone */ }
    await sleep(500);
    try { process.kill(started.pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

const screen = await startDisplay({ wm: false });
try {
  const ours = [], bare = [];
  await once(screen, 'bare'); // warm-up runs, not counted
  await once(screen, 'tunora');
  for (let i = 0; i < runs; i++) {
    bare.push(await once(screen, 'bare'));
    ours.push(await once(screen, 'tunora'));
  }
  const row = (label, a, b, unit) =>
    console.log(`${label.padEnd(30)} tunora ${a.toFixed(0).padStart(6)} ${unit}   bare web view ${b.toFixed(0).padStart(6)} ${unit}   ratio ${(a / b).toFixed(2)}x`);
  console.log(`start-up and idle memory, median of ${runs} runs taking turns after one warm-up run each (${bin === defaultBin ? 'test build' : 'release build'})`);
  row('process start -> first frame', median(ours.map((r) => r.firstFrameMs)), median(bare.map((r) => r.firstFrameMs)), 'ms');
  row('idle PSS, whole process tree', median(ours.map((r) => r.pssKiB)) / 1024, median(bare.map((r) => r.pssKiB)) / 1024, 'MiB');
  console.log(`each run, first frame: tunora ${ours.map((r) => r.firstFrameMs.toFixed(0)).join(' ')} ms; bare ${bare.map((r) => r.firstFrameMs.toFixed(0)).join(' ')} ms`);
  console.log('aims: start-up as fast as the bare web view; idle memory at most 1.2x');
} finally {
  await screen.stop();
}
