// A status server slower than the directory refresh: its answer still reaches the card. The
// station's status query takes 16 s and the directory is refreshed 14 s into it (the refresh hands
// the page a new record of the same station with the same status address); the card shows the song
// from that first answer, and the program is still running and showing it a minute later.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startProgram, waitUntil } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';

const SERVICE_PORT = 47801;
const LOOPBACK_ONLY = { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' };
const ANSWER_MS = 16_000;
const REFRESH_MS = 30_000;   // the page's directory refresh period

test('a status answer slower than a directory refresh reaches the card, and the program keeps running', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'tunora-slow-status-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const stream = await startShoutcastFake({ song: 'Spori Server - Ipak Stigla', audio: await makeTestMp3(dir) });
  t.after(() => stream.close());
  stream.update({ faults: { stats: { delayMs: ANSWER_MS } } });
  const service = await waitUntil(() => startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [{ id: 41, name: 'Spora Stanica', streamUrl: `${stream.url}/stream`, apiUrl: stream.url, apiType: 'shoutcast', genre: 'POP', quality: '128k MP3' }],
  }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  t.after(() => service.close());

  const app = await startProgram({ wm: false, banners: 'none', loaded: 'interactive', env: LOOPBACK_ONLY });
  t.after(() => app.stop());
  try {
    await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent.trim()`)) === 'Spora Stanica', 20000, 'the directory');
    // Play so that the first status query starts 14 s before the next refresh: the page refreshes
    // every 30 s from its first directory request.
    const [first] = service.requestsTo('/api/stations');
    const playAt = first.time + REFRESH_MS - 14_000;
    // The pause places the query against the refresh: it is what the test is about.
    await sleep(Math.max(0, playAt - Date.now()));
    await app.click('.play-button');
    const stats = () => stream.requests.filter((r) => r.path.startsWith('/stats'));
    await waitUntil(() => stats().length >= 1, 10000, 'the first status query');
    await waitUntil(() => service.requestsTo('/api/stations').length >= 2, REFRESH_MS, 'the refresh during the query');
    assert.equal(stats()[0].answeredAt, null, 'the refresh came while the query was still open');

    // The song comes from the first answer: when it shows, no later query has been answered.
    await waitUntil(async () => (await app.execute(`return document.querySelector('.song-title')?.textContent.trim()`)) === 'Ipak Stigla', 40000, 'the song on the card');
    assert.equal(stats().filter((r) => r.answeredAt !== null).length, 1, 'the song came from the first answer');

    // A minute of slow queries and refreshes later the program still runs and shows the song.
    // The pause is the point: the program must live through it.
    await sleep(60_000);
    assert.equal(app.program.done, false, 'the program is still running');
    assert.equal(await app.execute(`return document.querySelector('.song-title')?.textContent.trim()`), 'Ipak Stigla');
  } catch (e) {
    throw new Error(`${e.message}\n--- program output ---\n${app.output().split('\n').filter((l) => !l.includes('Station ')).slice(-60).join('\n')}`);
  }
});
