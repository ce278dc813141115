// The page's core in the real program against the local service API on 127.0.0.1:47801 (the test
// build's service base URL): the station directory loads, the usage event of the first start says
// "installation" and that of a later start "app_start" with the same id, and every request the
// page makes to the service carries the web view's user agent "Tunora/1.0" and the page's origin.
// And a stream that breaks while it plays, or goes quiet with its connection left open, is
// reconnected instead of showing "playing" over silence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startProgram, waitUntil } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';

const SERVICE_PORT = 47801;
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// The built-in stations' stream hosts are public names: the web view would look them up as soon
// as the page gives the audio element its first stream. A proxy that is not there keeps every
// name but 127.0.0.1 from being resolved; the service is reached directly.
const LOOPBACK_ONLY = {
  http_proxy: 'http://127.0.0.1:9',
  https_proxy: 'http://127.0.0.1:9',
  no_proxy: '127.0.0.1,localhost',
};

/** The service on the test build's port; another run's service may still be ending. */
async function serviceOnTestPort(options) {
  return waitUntil(() => startService({ port: SERVICE_PORT, ...options }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
}

/** Removes a test folder; the web view's helper processes may still be writing their caches. */
function removeFolder(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.error(`could not remove ${dir}: ${e.message}`);
  }
}

const usageBody = (installationId, firstRun) =>
  `{"installationId":"${installationId}","firstRun":${firstRun},"event":"${firstRun ? 'installation' : 'app_start'}","appVersion":"1.0.0","platform":"desktop","arch":""}`;

test('the directory loads and the usage event tells a first start from a later one', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'tunora-core-home-'));
  const dataFile = join(mkdtempSync(join(tmpdir(), 'tunora-core-service-')), 'service.json');
  const stations = [
    { id: 'e2e-1', name: 'E2E Jedan', streamUrl: '{base}/stream/1', apiUrl: '', genre: 'TEST', quality: '64k', logoUrl: '{base}/static/logo-1.svg' },
    { id: 'e2e-2', name: 'E2E Dva', streamUrl: '{base}/stream/2', apiUrl: '', genre: 'TEST', quality: '64k' },
  ];
  t.after(() => [home, dirname(dataFile)].forEach(removeFolder));
  const idFile = join(home, '.local', 'share', 'com.velmark.tunora', 'installation-id.txt');
  let service = await serviceOnTestPort({ dataFile, stations });
  t.after(() => service.close());

  const startOnce = async () => {
    const app = await startProgram({ home, wm: false, env: LOOPBACK_ONLY });
    try {
      await app.waitForOutput(/CONSOLE LOG 🔄 Updating currentStation: \{"prev":"Radio Paradise","new":"E2E Jedan"/, 20000);
      await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent`)) === 'E2E Jedan', 10000, 'the card to show the directory\'s first station');
      // The id the host keeps for this home; other programs may send their events to this port.
      const id = await waitUntil(() => existsSync(idFile) && readFileSync(idFile, 'utf8').trim(), 15000, 'the installation id file');
      const track = await waitUntil(() => service.requestsTo('/api/track', 'POST').find((r) => r.body.includes(`"${id}"`)), 15000, 'the usage event');
      return { app, track, output: app.output() };
    } catch (e) {
      await app.stop();
      throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
    }
  };

  // First start of this installation.
  const first = await startOnce();
  const firstOutput = first.output;
  await first.app.stop();
  const installationId = readFileSync(idFile, 'utf8').trim();
  assert.match(installationId, UUID_V4);
  assert.equal(first.track.body, usageBody(installationId, true));
  assert.match(firstOutput, /CONSOLE LOG Convex API response: \{"stations":\[\{"id":"e2e-1","name":"E2E Jedan"/);
  assert.match(firstOutput, /CONSOLE LOG 📻 Station 2 \(E2E Dva\): \{"hasLogo":false,"logoUrl":null,"logoType":"object","allKeys":\["id","name","streamUrl","apiUrl","genre","quality","logo"\]\}/);

  // Every request to the service: the web view's user agent, from the page's origin.
  const seen = service.requests.filter((r) => r.path.startsWith('/api/'));
  const kinds = new Set(seen.map((r) => `${r.method} ${r.path}`));
  for (const kind of ['GET /api/stations', 'OPTIONS /api/track', 'POST /api/track']) assert.ok(kinds.has(kind), kind);
  for (const r of seen) {
    assert.equal(r.headers['user-agent'], 'Tunora/1.0', `${r.method} ${r.path}`);
    assert.equal(r.headers.origin, 'tunora://localhost', `${r.method} ${r.path}`);
  }
  assert.equal(service.requestsTo('/api/track', 'POST').filter((r) => r.body.includes(installationId)).length, 1, 'one usage event per start');

  // A later start with the same home, against a service started anew on the same data file.
  await service.close();
  service = await serviceOnTestPort({ dataFile, stations });
  assert.ok(service.data.events.some((e) => e.body.installationId === installationId), 'the service kept the first event');
  const second = await startOnce();
  await second.app.stop();
  assert.equal(second.track.body, usageBody(installationId, false));
  assert.equal(second.track.headers['user-agent'], 'Tunora/1.0');
  const kept = JSON.parse(readFileSync(dataFile, 'utf8')).events.filter((e) => e.body.installationId === installationId);
  assert.deepEqual(kept.map((e) => e.body.event), ['installation', 'app_start']);
});

/**
 * The program playing the second of two stations, a live stream from a Shoutcast fake; `stream()`
 * is the fake of the moment, `restart()` starts a new one on the same port.
 */
async function playingLiveStream(t) {
  const dir = mkdtempSync(join(tmpdir(), 'tunora-core-stream-'));
  t.after(() => removeFolder(dir));
  const mp3 = await makeTestMp3(dir);
  let stream = await startShoutcastFake({ audio: mp3 });
  const port = stream.port;
  t.after(() => stream.close());
  // The first station's address answers 404 at once, so the page's load completes before the
  // live stream is chosen (an element loading a live stream holds the document's load event).
  const service = await serviceOnTestPort({
    stations: [
      { id: 1, name: 'Tiha', streamUrl: '{base}/nema-strima', apiUrl: '' },
      { id: 2, name: 'Lomljiva', streamUrl: `${stream.url}/stream`, apiUrl: '' },
    ],
  });
  t.after(() => service.close());
  const app = await startProgram({ wm: false, env: LOOPBACK_ONLY });
  t.after(() => app.stop());
  try {
    await app.waitForOutput(/CONSOLE LOG 🔄 Updating currentStation: \{"prev":"Radio Paradise","new":"Tiha"/, 20000);
    await app.click('.next-button');
    await app.click('.play-button');
    await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 20000);
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
  return {
    app,
    stream: () => stream,
    restart: async () => (stream = await startShoutcastFake({ port, audio: mp3 })),
    linesSince: (mark) => app.output().slice(mark).split('\n'),
  };
}

test('a stream that breaks while it plays is reconnected', async (t) => {
  const { app, stream, restart, linesSince } = await playingLiveStream(t);
  try {
    // The server goes away: the element plays out what it holds, then reports the end (or, should
    // it say nothing, the page finds the position standing still).
    let mark = app.output().length;
    await stream().close();
    await waitUntil(() => linesSince(mark).some((l) => /^CONSOLE WARN ⚠️ Stream prekinut \((ended|error|stalled)\)/.test(l)), 30000, 'the break to be noticed');
    await restart();
    mark = app.output().length;
    await waitUntil(() => linesSince(mark).includes('CONSOLE LOG ▶️ Audio playing'), 30000, 'playback to resume');
    assert.equal(stream().requests.filter((r) => r.path === '/stream').length, 1);
    assert.ok(await app.execute(`return document.querySelector('.pause-icon') !== null`), 'the card still shows playing');
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
});

test('a stream whose connection goes quiet while it plays is reconnected', async (t) => {
  const { app, stream, linesSince } = await playingLiveStream(t);
  try {
    // The connection stays open but nothing more arrives: the element says nothing about it, its
    // position stops once the data it holds is played.
    let mark = app.output().length;
    stream().update({ faults: { stream: 'hang' } });
    await waitUntil(() => linesSince(mark).some((l) => l.startsWith('CONSOLE WARN ⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1)')), 40000, 'the quiet stream to be noticed');
    mark = app.output().length;
    stream().update({ faults: { stream: null } });
    await waitUntil(() => linesSince(mark).includes('CONSOLE LOG ▶️ Audio playing'), 30000, 'playback to resume');
    assert.equal(stream().requests.filter((r) => r.path === '/stream').length, 2, 'one new connection');
    assert.ok(await app.execute(`return document.querySelector('.pause-icon') !== null`), 'the card still shows playing');
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
});
