// Benchmark: time from process start to first paint, and PSS of the idle program's process
// tree, each beside a bare web view showing an empty page. Prints figures; never fails on them.
import { startProgram, startDisplay, sleep, waitUntil } from '../../e2e/lib/harness.mjs';
import { spawn } from 'node:child_process';
import { treePssKiB } from './proc.mjs';
import { bareWebView } from './bare-webview.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const settleMs = 5000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measureProgram(screen) {
  const app = await startProgram({ display: screen });
  try {
    const paint = await waitUntil(() => app.execute(
      `const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
       return p ? performance.timeOrigin + p.startTime : null`), 15000, 'first paint');
    await sleep(settleMs);
    return { firstPaintMs: paint - app.started, pssKiB: treePssKiB(app.pid) };
  } finally {
    await app.stop();
  }
}

async function measureBare(screen) {
  const bin = bareWebView();
  const started = Date.now();
  const child = spawn(bin, [], { env: { ...screen.env, NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  try {
    const m = await waitUntil(() => out.match(/first-contentful-paint ([\d.]+)/), 15000, 'bare first paint');
    await sleep(settleMs);
    return { firstPaintMs: Number(m[1]) - started, pssKiB: treePssKiB(child.pid) };
  } finally {
    child.kill('SIGTERM');
  }
}

const screen = await startDisplay({ wm: false });
try {
  const ours = [], bare = [];
  for (let i = 0; i < runs; i++) {
    bare.push(await measureBare(screen));
    ours.push(await measureProgram(screen));
  }
  const row = (label, a, b, unit) =>
    console.log(`${label.padEnd(28)} tunora ${a.toFixed(0).padStart(7)} ${unit}   bare web view ${b.toFixed(0).padStart(7)} ${unit}   ratio ${(a / b).toFixed(2)}x`);
  console.log(`start-up and idle memory (median of ${runs} runs)`);
  row('process start -> first paint', median(ours.map((r) => r.firstPaintMs)), median(bare.map((r) => r.firstPaintMs)), 'ms');
  row('idle PSS, whole process tree', median(ours.map((r) => r.pssKiB)) / 1024, median(bare.map((r) => r.pssKiB)) / 1024, 'MiB');
} finally {
  await screen.stop();
}
