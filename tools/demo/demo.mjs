// The demo: everything the player talks to, on this machine, then the player itself.
//
//   node tools/demo/demo.mjs --bin build-demo/tunora [--service-port 47820]
//
// Starts the local service (tools/service) on 127.0.0.1:PORT, the address the demo build was
// configured with, serving a directory of four stations with logos, countries, genres, a
// featured station and banners; two Icecast 2 servers fed by ezstream, the Shoutcast fake and the
// Centova Cast fake, each streaming its own generated music, with the song on air changing every
// 30 s; then the player, with data folders of its own (nothing of the user's own player is read or
// written). When the player ends (or this script gets SIGINT, SIGTERM or SIGHUP), everything ends
// and the demo's files are removed; the exit status is the player's.
//
// Each run notes what it started (processes by id, start time, owner and executable; folders) in
// a record in a private folder of the user's (record.mjs says where, and what of it is trusted),
// so a run that could not clean up (killed outright) is cleaned up by the next one, which also
// ends an earlier demo still running.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  RECORD_NAME, childrenOf, cleanUpEarlierRun, createRecord, endStarted, processIdentity,
  recordFolder, removeDemoFolders,
} from './record.mjs';
import { startService } from '../service/server.mjs';
import { startShoutcastFake } from '../stream-fakes/shoutcast.mjs';
import { startCentovaFake } from '../stream-fakes/centova.mjs';
import { startIcecast } from '../../e2e/lib/icecast.mjs';
import { makeLoopMp3 } from './audio.mjs';
import { BANNERS, SONG_SECONDS, STATIONS } from './stations.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const say = (line) => console.log(`demo: ${line}`);

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  return out;
}

// ---- the run ---------------------------------------------------------------------------------

const args = parseArgs(process.argv.slice(2));
if (!args.bin) {
  console.error('usage: node tools/demo/demo.mjs --bin PATH/TO/tunora [--service-port 47820]');
  process.exit(2);
}
const bin = resolve(args.bin);
const servicePort = Number(args['service-port'] ?? 47820);

let record = null;
try {
  const recordFile = join(recordFolder(), RECORD_NAME);
  await cleanUpEarlierRun(recordFile, { say });
  record = createRecord(recordFile);
} catch (e) {
  say(`no record of this run is kept (${e.message}); a run killed outright leaves its processes and folders behind`);
}
const dir = mkdtempSync(join(tmpdir(), 'tunora-demo-'));
const state = { node: processIdentity(process.pid), children: [], dirs: [dir] };
const saveState = () => record?.save(state);
saveState();

const stops = [];        // run together at the end
let player = null;
let stopping = null;
function stopAll(code) {
  stopping ??= (async () => {
    if (player && player.exitCode === null && player.signalCode === null) {
      player.kill('SIGTERM');
      await Promise.race([new Promise((r) => player.once('exit', r)), sleep(5000)]);
      if (player.exitCode === null && player.signalCode === null) player.kill('SIGKILL');
    }
    await Promise.all(stops.map((stop) => stop().catch((e) => say(`while stopping: ${e.message}`))));
    await endStarted(state.children);
    removeDemoFolders(state.dirs, { warn: say });
    record?.remove();
    say('everything the demo started has ended');
    process.exit(code);
  })();
  return stopping;
}
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => void stopAll(sig === 'SIGINT' ? 130 : 143));
for (const event of ['uncaughtException', 'unhandledRejection']) {
  process.on(event, (e) => { console.error(`demo: ${e?.stack ?? e}`); void stopAll(1); });
}

try {
  let service;
  try {
    service = await startService({ port: servicePort, dataFile: join(dir, 'service-data.json'), stations: [], banners: BANNERS });
  } catch (e) {
    throw new Error(e.code === 'EADDRINUSE'
      ? `port ${servicePort} on 127.0.0.1 is taken; the demo build asks its service there (end what listens on it and start the demo again)`
      : e.message);
  }
  stops.push(() => service.close());
  say(`service on ${service.url}`);

  say('making the music');
  const music = await Promise.all(STATIONS.map((s, i) => makeLoopMp3(join(dir, `station-${i + 1}.mp3`), s.music)));

  const playing = [];    // { station, next: () => song index, change(song) }
  const entries = [];
  for (const [i, station] of STATIONS.entries()) {
    const { description, ...shown } = station.entry;
    const first = station.songs[0];
    const entry = { _id: `demo${i + 1}`, id: i + 1, ...shown, listeners: 0 };
    let change;
    if (station.kind === 'icecast') {
      const ice = await startIcecast({ mounts: ['live'], name: shown.name, description: description ?? shown.name, genre: shown.genre, audio: music[i] });
      state.dirs.push(ice.dir);
      state.children.push(...childrenOf(process.pid).filter((c) => !state.children.some((k) => k.pid === c.pid)));
      saveState();
      stops.push(() => ice.stop());
      await ice.setSong('live', first);
      // A station without a status address shows the titles its stream carries.
      Object.assign(entry, { streamUrl: ice.mountUrl('live'), apiUrl: station.statusAddress === false ? '' : ice.url, apiType: 'icecast' });
      change = (song) => ice.setSong('live', song);
    } else if (station.kind === 'shoutcast') {
      const fake = await startShoutcastFake({ port: 0, song: first, listeners: 17, title: shown.name, audio: music[i] });
      stops.push(() => fake.close());
      Object.assign(entry, { streamUrl: `${fake.url}/stream`, apiUrl: fake.url, apiType: 'shoutcast', listeners: 17 });
      change = async (song) => fake.update({ song, listeners: 12 + Math.floor(Math.random() * 20) });
    } else {
      const cover = (n) => `${service.url}/static/cover-${n}.svg`;
      const fake = await startCentovaFake({ port: 0, username: 'demo', song: first, listeners: 5, title: shown.name, audio: music[i] });
      fake.update({ cover: cover(1) });
      stops.push(() => fake.close());
      Object.assign(entry, { streamUrl: `${fake.url}/stream`, apiUrl: fake.url, apiType: 'centova', username: 'demo', listeners: 5 });
      let n = 1;
      change = async (song) => fake.update({ song, cover: cover(++n), listeners: 3 + Math.floor(Math.random() * 8) });
    }
    entries.push(entry);
    playing.push({ station, at: 0, change });
    say(`${shown.name} (${station.kind}) streams at ${entry.streamUrl}`);
  }
  service.control.setDirectory({ stations: entries });

  // The song on air changes every 30 s on every station.
  const rotate = setInterval(() => {
    for (const p of playing) {
      p.at = (p.at + 1) % p.station.songs.length;
      p.change(p.station.songs[p.at]).catch((e) => say(`song change on ${p.station.entry.name} failed: ${e.message}`));
    }
  }, SONG_SECONDS * 1000);
  stops.push(async () => clearInterval(rotate));

  // The player keeps its settings, page storage and caches in the demo's folder.
  const data = join(dir, 'player');
  for (const sub of ['data', 'config', 'cache']) mkdirSync(join(data, sub), { recursive: true });
  say(`starting ${bin}; close the player to end the demo`);
  player = spawn(bin, [], {
    stdio: 'inherit',
    env: { ...process.env, XDG_DATA_HOME: join(data, 'data'), XDG_CONFIG_HOME: join(data, 'config'), XDG_CACHE_HOME: join(data, 'cache') },
  });
  player.once('error', (e) => { say(`the player could not start: ${e.message}`); void stopAll(1); });
  player.once('spawn', () => {
    const noted = processIdentity(player.pid);
    if (noted) state.children.push(noted);
    saveState();
  });
  player.once('exit', (code, signal) => {
    say(`the player ended (${signal ?? `exit status ${code}`})`);
    void stopAll(code ?? 0);
  });
} catch (e) {
  console.error(`demo: ${e.message}`);
  await stopAll(1);
}
