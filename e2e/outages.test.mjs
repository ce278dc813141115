// What a listener hears and sees through outages, in the real program: a service that fails, and
// then answers only after its 15 s limit, while one of its stations plays, changes neither the
// station nor the stream (no second connection); the next station shows its own texts at once,
// never the previous station's song; and a stream server that is down for 90 s is played again
// once it is back, the playing flag staying on throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitUntil } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';

const SERVICE_PORT = 47801;
// The built-in stations' public stream hosts are never looked up: a proxy that is not there takes
// every name but 127.0.0.1.
const LOOPBACK_ONLY = { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' };

/** The service on the test build's port; another run's service may still be ending. */
function serviceOnTestPort(options) {
  return waitUntil(() => startService({ port: SERVICE_PORT, banners: [], ...options }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
}

/**
 * The program playing the service's first station from a Shoutcast fake (its song `song`);
 * `stations(url, audio)` gives the directory, the fake's address in hand (by default one station
 * "Živa" without a status address). `restart()` starts the fake anew on its port.
 */
async function playingServiceStation(t, { stations, song = 'Prvi Izvođač - Prva Pesma' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tunora-outages-'));
  t.after(() => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  const audio = await makeTestMp3(dir);
  let stream = await startShoutcastFake({ audio, song });
  const port = stream.port;
  t.after(() => stream.close());
  const directory = stations
    ? await stations(stream.url, audio)
    : [{ id: 'ziva', name: 'Živa', streamUrl: `${stream.url}/stream`, apiUrl: '' }];
  const service = await serviceOnTestPort({ stations: directory });
  t.after(() => service.close());
  const app = await startProgram({ wm: false, banners: 'none', loaded: 'interactive', env: LOOPBACK_ONLY });
  t.after(() => app.stop());
  const card = () => app.execute(`return ['.station-name-text', '.song-title', '.song-artist']
    .map((s) => document.querySelector(s)?.textContent.trim())`);
  try {
    await waitUntil(async () => (await card())[0] === directory[0].name, 30000, 'the directory\'s first station');
    await app.click('.play-button');
    await app.waitForOutput(/CONSOLE LOG ▶️ Audio playing/, 30000);
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
  return {
    app,
    service,
    card,
    stream: () => stream,
    restart: async () => (stream = await startShoutcastFake({ port, audio, song })),
    linesSince: (mark) => app.output().slice(mark).split('\n'),
  };
}

const streamConnections = (stream) => stream.requests.filter((r) => r.path === '/stream').length;
const showsPlaying = (app) => app.execute(`return document.querySelector('.pause-icon') !== null`);

test('a service that fails, then answers too late, leaves the station playing on its one connection', async (t) => {
  const { app, service, stream, linesSince, card } = await playingServiceStation(t);
  const mark = app.output().length;
  const errors = () => linesSince(mark).filter((l) => l.startsWith('CONSOLE ERROR Error fetching stations from API:'));
  try {
    // A refresh that fails outright.
    service.control.fail('stations', { status: 503 });
    await waitUntil(() => errors().length >= 1, 40000, 'a refresh that fails');
    // Then the service answers only after 20 s, past the page's 15 s limit.
    service.control.fail('stations', { delay: 20_000 });
    await waitUntil(() => errors().some((l) => l.includes('No answer from the service within 15 s')), 60000, 'a refresh that times out');
    assert.equal((await card())[0], 'Živa');
    // The service is back: the same station again, as a fresh record.
    service.control.fail('stations', null);
    await waitUntil(() => linesSince(mark).some((l) => l.startsWith('CONSOLE LOG 🔄 Updating currentStation: {"prev":"Živa","new":"Živa"')), 40000, 'a good refresh');

    assert.equal((await card())[0], 'Živa');
    assert.deepEqual(linesSince(mark).filter((l) => l.startsWith('CONSOLE LOG 🔄 Menjam stream URL:')), [], 'the stream was never switched');
    assert.equal(streamConnections(stream()), 1, 'one connection to the stream server');
    assert.ok(await showsPlaying(app), 'the card still shows playing');
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
});

test('the next station shows its own texts at once, never the previous station\'s song', async (t) => {
  let silent;
  t.after(() => silent?.close());
  const { app, card } = await playingServiceStation(t, {
    stations: async (url, audio) => {
      // The second station's status server never answers: what the card shows for it comes from
      // the page alone.
      silent = await startShoutcastFake({ audio, song: 'Drugi Izvođač - Druga Pesma' });
      silent.update({ faults: { stats: 'hang', '7.html': 'hang' } });
      return [
        { id: 'ziva', name: 'Živa', streamUrl: `${url}/stream`, apiUrl: url, apiType: 'shoutcast', listeners: '5' },
        { id: 'tiha', name: 'Tiha', streamUrl: `${silent.url}/stream`, apiUrl: silent.url, apiType: 'shoutcast', listeners: '9' },
      ];
    },
  });
  try {
    await waitUntil(async () => (await card())[1] === 'Prva Pesma', 30000, 'the first station\'s song on the card');
    // The click and the reading of the card in one script, the reading on the next frame.
    const after = await app.executeAsync(`const done = arguments[arguments.length - 1];
      document.querySelector('.next-button').click();
      requestAnimationFrame(() => done(['.station-name-text', '.song-title', '.song-artist', '.listener-text']
        .map((s) => document.querySelector(s)?.textContent.trim())));`);
    assert.deepEqual(after, ['Tiha', 'Tiha', 'Radio Station', '9']);
    // Nothing of the first station comes back while the second one plays.
    await app.waitForOutput(/CONSOLE LOG 🔄 Menjam stream URL: .*"to":"http:\/\/127\.0\.0\.1:\d+\/stream"/, 10000);
    assert.ok(await showsPlaying(app), 'the card still shows playing');
    assert.deepEqual((await card()).slice(0, 3), ['Tiha', 'Tiha', 'Radio Station']);
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
});

test('a stream server down for 90 s plays again once it is back, the playing flag never off', async (t) => {
  const { app, stream, restart, linesSince } = await playingServiceStation(t);
  try {
    // Whether the card ever shows the play symbol from now on, recorded by the page itself.
    await app.execute(`window.__flagWentOff = false;
      new MutationObserver(() => { if (document.querySelector('.play-icon')) window.__flagWentOff = true; })
        .observe(document.body, { subtree: true, childList: true, attributes: true });`);
    let mark = app.output().length;
    const downAt = Date.now();
    await stream().close();
    // The page keeps trying past its first waits, then every 30 s.
    await waitUntil(() => linesSince(mark).some((l) => /^CONSOLE WARN ⚠️ Stream prekinut \(\w+\) - ponovo se povezujem za 30000 ms/.test(l)),
      90_000, 'the tries to reach the 30 s wait');
    // The outage's length is the point of the test: the server stays down for 90 s.
    await waitUntil(() => Date.now() - downAt >= 90_000, 90_000, 'the 90 s outage to pass', 1000);
    assert.equal(await app.execute('return window.__flagWentOff'), false, 'the flag stayed on while the server was down');
    mark = app.output().length;
    await restart();
    await waitUntil(() => linesSince(mark).includes('CONSOLE LOG ▶️ Audio playing'), 60_000, 'playback to resume');
    assert.equal(streamConnections(stream()), 1, 'one new connection');
    assert.equal(await app.execute('return window.__flagWentOff'), false, 'the flag never went off');
    assert.ok(await showsPlaying(app), 'the card still shows playing');
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output()}`);
  }
});
