// Long run: the real program plays a local Icecast stream whose song changes every 10 s, while the
// directory refreshes (its answer changes every 30 s) and the banners rotate, for a given number of
// minutes. Prints the memory of the whole process tree (PSS) and its count of open file
// descriptors at the start, every 5 minutes and at the end, and the growth over the run. PSS
// shares each library page among every process that maps it, so it rises when other programs
// using the same libraries end: the anonymous memory (heap and stacks, the program's own) is
// printed beside it as the figure a leak moves.
// Prints figures; never fails on them.
//
//   node tools/bench/soak.mjs MINUTES      (scripts/bench --soak MINUTES runs it offline)
import { readdirSync, readFileSync } from 'node:fs';
import { startProgram, sleep, waitUntil } from '../../e2e/lib/harness.mjs';
import { startIcecast } from '../../e2e/lib/icecast.mjs';
import { startService } from '../service/server.mjs';
import { descendants } from './proc.mjs';

const minutes = Number(process.argv[2] ?? process.env.BENCH_SOAK_MINUTES ?? 60);
if (!(minutes > 0)) {
  console.error('usage: soak.mjs MINUTES');
  process.exit(2);
}
const SAMPLE_MS = 5 * 60_000;
const SONG_MS = 10_000;
const DIRECTORY_MS = 30_000;
// Test builds read their directory from this port (scripts/offline gives each run its own loopback).
const SERVICE_PORT = 47801;

/** PSS and anonymous memory (KiB) and open descriptors of each process of the tree. */
function sampleTree(rootPid) {
  const rows = [];
  for (const pid of descendants(rootPid)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (key) => Number(rollup.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      const fds = readdirSync(`/proc/${pid}/fd`).length;
      rows.push({ pid, name, pss: field('Pss'), anon: field('Anonymous'), fds });
    } catch { /* gone */ }
  }
  return rows;
}

const mib = (kib) => (kib / 1024).toFixed(1);
let started = Date.now(); // from the first sample on
const elapsed = () => `${String(Math.round((Date.now() - started) / 60_000)).padStart(3)} min`;

const ice = await startIcecast({ mounts: ['soak'], name: 'Soak Radio' });
const cleanup = [() => ice.stop()];
let app;
try {
  let song = 0;
  const songTitle = (n) => (n % 2 ? `Izvođač ${n} - Pesma ${n}` : `Извођач ${n} - Песма ${n}`);
  await ice.setSong('soak', songTitle(song));

  const station = (listeners) => ({
    id: 1, name: 'Soak Radio', streamUrl: ice.mountUrl('soak'), apiUrl: ice.url, apiType: 'icecast',
    genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners, country: 'Srbija',
    logoUrl: '{base}/static/logo-1.svg',
  });
  const banners = [1, 2, 3].map((n) => ({ imageUrl: `{base}/static/banner-${n}.svg`, title: `Baner ${n}`, alt: `Baner ${n}` }));
  const service = await startService({ port: SERVICE_PORT, stations: [station(1)], banners });
  cleanup.push(() => service.close());

  app = await startProgram({
    loaded: 'interactive', // the load event waits on the live stream
    // The built-in stations' streams go to a closed local port instead of the network.
    env: { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' },
  });
  cleanup.push(() => app.stop());
  await waitUntil(async () => (await app.execute(
    `return document.querySelector('.station-name-text')?.textContent`)) === 'Soak Radio', 60000, 'the directory')
    .catch(async (e) => {
      const shown = await app.execute('return document.body.innerText').catch(() => '?');
      throw new Error(`${e.message}\n--- page ---\n${shown}\n--- program output ---\n${app.output().slice(-3000)}`);
    });
  await app.execute(`const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () { window.__soakAudio = this; return play.apply(this, arguments); };`);
  await app.click('.play-button');
  await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 30000);

  // The song changes every 10 s; the directory's answer every 30 s (the listener count moves).
  let failures = 0;
  const songTimer = setInterval(() => {
    song++;
    ice.setSong('soak', songTitle(song)).catch((e) => { failures++; console.error(`song change failed: ${e.message}`); });
  }, SONG_MS);
  let listeners = 1;
  const directoryTimer = setInterval(() => {
    listeners = (listeners % 97) + 1;
    service.control.setDirectory({ stations: [station(listeners)] });
  }, DIRECTORY_MS);
  cleanup.push(() => { clearInterval(songTimer); clearInterval(directoryTimer); });

  const samples = [];
  const sample = async (label) => {
    const rows = sampleTree(app.pid);
    const pss = rows.reduce((s, r) => s + r.pss, 0);
    const anon = rows.reduce((s, r) => s + r.anon, 0);
    const fds = rows.reduce((s, r) => s + r.fds, 0);
    const state = await app.execute(`return {
        song: document.querySelector('.song-title')?.textContent.trim() ?? null,
        time: window.__soakAudio?.currentTime ?? -1,
        paused: window.__soakAudio?.paused ?? null }`).catch((e) => ({ error: e.message }));
    const byName = rows.map((r) => `${r.name} ${mib(r.pss)}/${mib(r.anon)} MiB ${r.fds} fd`).join(', ');
    console.log(`${elapsed()} ${label.padEnd(6)} PSS ${mib(pss).padStart(7)} MiB  anon ${mib(anon).padStart(7)} MiB  fds ${String(fds).padStart(4)}  ` +
      `[${byName}]  playing ${state.error ? `? (${state.error})` : `${!state.paused} at ${Math.round(state.time)} s, card "${state.song}"`}`);
    samples.push({ at: Date.now(), pss, anon, fds, rows });
  };

  console.log(`soak: ${minutes} min; song change every ${SONG_MS / 1000} s, directory change every ${DIRECTORY_MS / 1000} s, ` +
    `${banners.length} banners; PSS and descriptors of the program's whole process tree`);
  await sleep(10_000); // past the start's own allocations
  started = Date.now();
  await sample('start');
  const end = started + minutes * 60_000;
  for (let next = Date.now() + SAMPLE_MS; next < end; next += SAMPLE_MS) {
    await sleep(next - Date.now());
    if (app.program.done) throw new Error(`the program ended during the run:\n${app.output().slice(-3000)}`);
    await sample('');
  }
  await sleep(Math.max(0, end - Date.now()));
  if (app.program.done) throw new Error(`the program ended during the run:\n${app.output().slice(-3000)}`);
  await sample('end');

  const first = samples[0], last = samples.at(-1);
  const signed = (kib) => `${kib >= 0 ? '+' : ''}${mib(kib)} MiB`;
  const change = (from, to, key) => `${mib(from[key])} -> ${mib(to[key])} MiB (${signed(to[key] - from[key])}, ` +
    `${signed((to[key] - from[key]) / Math.max((to.at - from.at) / 3_600_000, 1e-9))} per hour)`;
  console.log(`growth over ${((last.at - first.at) / 60_000).toFixed(0)} min: PSS ${change(first, last, 'pss')}, ` +
    `anon ${change(first, last, 'anon')}, descriptors ${first.fds} -> ${last.fds}; ${song} song changes (${failures} failed)`);
  if (samples.length > 2) {
    const warm = samples[1];
    console.log(`after the first 5 min: PSS ${change(warm, last, 'pss')}, anon ${change(warm, last, 'anon')}, ` +
      `descriptors ${warm.fds} -> ${last.fds}`);
  }
} finally {
  for (const step of cleanup.reverse()) await Promise.resolve().then(step).catch(() => {});
}
