// Now-playing data in the real program: it plays stations of a real Icecast 2 server (fed by
// ezstream) and of the Shoutcast and Centova Cast fakes, shows each server's song on the card,
// follows a song change with the next poll (the program polls every 18 s; the test changes the song
// right after a poll has been answered and waits for the next one), keeps the history, and asks
// every status query through the host with the user agent "Tunora/1.0".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitUntil } from './lib/harness.mjs';
import { startIcecast, makeTestMp3 } from './lib/icecast.mjs';
import { startShoutcastFake } from '../tools/stream-fakes/shoutcast.mjs';
import { startCentovaFake } from '../tools/stream-fakes/centova.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;
// One poll period plus room for a slow start of the query.
const NEXT_POLL_MS = 18_000 + 10_000;

let ice, shoutcast, centova, service, audioDir;

before(async () => {
  audioDir = mkdtempSync(join(tmpdir(), 'tunora-np-audio-'));
  const mp3 = await makeTestMp3(audioDir);
  [ice, shoutcast, centova] = await Promise.all([
    startIcecast({ mounts: ['live'], name: 'Ledeni Talas', description: 'Opis stanice, ne pesma' }),
    startShoutcastFake({ song: 'Bora Đorđević - Prva', listeners: 12345, audio: mp3 }),
    startCentovaFake({ username: 'dj ana', song: 'Centova Izvođač - Prva', audio: mp3 }),
  ]);
  await ice.setSong('live', 'Ledeni Izvođač - Prva');
  const common = { genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 77, country: 'Srbija' };
  service = await startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [
      { ...common, id: 21, name: 'Ledeni Talas', streamUrl: ice.mountUrl('live'), apiUrl: `${ice.url}/neka/putanja?x=1`, apiType: 'icecast' },
      { ...common, id: 22, name: 'Šoutkast Fejk', streamUrl: `${shoutcast.url}/stream`, apiUrl: shoutcast.url.replace('http://', ''), apiType: 'shoutcast' },
      { ...common, id: 23, name: 'Centova Fejk', streamUrl: `${centova.url}/stream`, apiUrl: centova.url, apiType: 'centova', username: 'dj ana' },
    ],
  });
});

after(async () => {
  await service?.close();
  await Promise.all([ice?.stop(), shoutcast?.close(), centova?.close()]);
  if (audioDir) rmSync(audioDir, { recursive: true, force: true });
});

test('the program follows the song changes of Icecast, Shoutcast and Centova Cast servers', async (t) => {
  // A stream being loaded keeps the document from completing: interactive is enough. The web
  // view takes its locale from the environment, and the C locale groups no digits.
  const app = await startProgram({ loaded: 'interactive', banners: 'none', env: { LANG: 'sr_RS.UTF-8' } });
  t.after(() => app.stop());
  const text = (css) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, [css]);
  const card = async () => ({ song: await text('.song-title'), artist: await text('.song-artist') });
  const polls = () => app.output().split('\n').filter((l) => l === 'CONSOLE LOG === METADATA FETCH DEBUG ===').length;
  const showing = (song, artist, ms, what) => waitUntil(async () => {
    const now = await card();
    return now.song === song && now.artist === artist;
  }, ms, what);

  /**
   * Changes the server's song right after a poll was answered and checks that the next poll,
   * and not a later one, brings it to the card. Returns how long the change took to show.
   */
  const followsChange = async (change, song, artist) => {
    const changed = Date.now();
    await change();
    const before = polls(); // a poll already under way may still bring the old song
    await waitUntil(() => polls() > before, NEXT_POLL_MS, 'the next poll');
    await showing(song, artist, 5000, `"${artist} - ${song}" after one poll`);
    return Date.now() - changed;
  };

  // The audio element is not in the document: note it when the page first plays it.
  await app.execute(`const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () { window.__testAudio = this; return play.apply(this, arguments); };`);
  const audioTime = () => app.execute('return window.__testAudio?.currentTime ?? -1');
  // The element plays each station through the host's relay on 127.0.0.1; the station sees the
  // relay's request for its stream.
  const advances = async (streamUrl) => {
    await waitUntil(async () => /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/\d+$/.test(await app.execute('return window.__testAudio?.src')),
      10000, `the stream ${streamUrl} through the relay`);
    await waitUntil(async () => (await audioTime()) > 0, 15000, 'the audio to start');
    const from = await audioTime();
    await waitUntil(async () => (await audioTime()) >= from + 1, 10000, 'the audio time to advance');
  };

  await waitUntil(async () => (await text('.station-name-text')) === 'Ledeni Talas', 15000, 'the directory');
  const delays = {};

  await t.test('Icecast 2: the mount\'s title, never the description', async () => {
    await app.click('.play-button');
    await showing('Prva', 'Ledeni Izvođač', 15000, 'the first Icecast song');
    delays.icecast = await followsChange(() => ice.setSong('live', 'Ledeni Izvođač - Druga'), 'Druga', 'Ledeni Izvođač');
    await advances(ice.mountUrl('live'));
    // The server's own count (the web view may hold more than one connection), not the directory's 77.
    assert.match(await text('.listener-text'), /^[1-9]$/);
  });

  await t.test('Shoutcast: the JSON status, then the plain status line when JSON fails', async () => {
    await app.click('.next-button');
    await showing('Prva', 'Bora Đorđević', 15000, 'the first Shoutcast song');
    // A number is shown with the locale's digit grouping.
    const grouped = await app.execute('return (12345).toLocaleString()');
    assert.match(grouped, /^12\D345$/);
    assert.equal(await text('.listener-text'), grouped);
    delays.shoutcast = await followsChange(
      () => shoutcast.update({ song: 'Bora Đorđević - Druga', faults: { stats: 'not-json' } }), 'Druga', 'Bora Đorđević');
    // The status line gives the count as text: shown as it is.
    await waitUntil(async () => (await text('.listener-text')) === '12345', 5000, 'the count from /7.html');
    await advances(`${shoutcast.url}/stream`);
  });

  await t.test('Centova Cast: GET streaminfo, then the JSON-RPC POST when GET fails', async () => {
    await app.click('.next-button');
    await showing('Prva', 'Centova Izvođač', 15000, 'the first Centova Cast song');
    delays.centova = await followsChange(
      () => centova.update({ song: 'Centova Izvođač - Druga', faults: { streaminfo: { status: 503 } } }), 'Druga', 'Centova Izvođač');
    await advances(`${centova.url}/stream`);
  });

  await t.test('the history holds every song, newest first', async () => {
    await app.click('.history-button');
    await waitUntil(() => app.execute(`return document.querySelectorAll('.history-card').length`), 5000, 'the history panel');
    const entries = await app.execute(`return [...document.querySelectorAll('.history-card')].map((c) =>
      [c.querySelector('.history-song').textContent.trim(), c.querySelector('.history-artist').textContent.trim()])`);
    assert.deepEqual(entries, [
      ['Druga', 'Centova Izvođač'], ['Prva', 'Centova Izvođač'],
      ['Druga', 'Bora Đorđević'], ['Prva', 'Bora Đorđević'],
      ['Druga', 'Ledeni Izvođač'], ['Prva', 'Ledeni Izvođač'],
    ]);
  });

  await t.test('every status query reached its server through the host with the user agent', async () => {
    // Icecast: only the program asks with this user agent; the test's own checks use Node's.
    const iceStatus = ice.accessLog().split('\n').filter((l) => l.includes('/status-json.xsl'));
    const fromProgram = iceStatus.filter((l) => l.includes('"Tunora/1.0"'));
    assert.ok(fromProgram.length >= 2, iceStatus.join('\n'));
    // Only scheme, host and port of the station's apiUrl are used.
    assert.ok(fromProgram.every((l) => l.includes('"GET /status-json.xsl HTTP/1.1"')), fromProgram.join('\n'));

    const status = (fake) => fake.requests.filter((r) => r.path !== '/stream');
    assert.deepEqual(new Set(status(shoutcast).map((r) => `${r.method} ${r.path}`)), new Set(['GET /stats?json=1', 'GET /7.html']));
    assert.deepEqual(new Set(status(centova).map((r) => `${r.method} ${r.path}`)), new Set(['GET /rpc/dj%20ana/streaminfo.get', 'POST /rpc']));
    for (const r of [...status(shoutcast), ...status(centova)]) {
      assert.equal(r.userAgent, 'Tunora/1.0', `${r.method} ${r.path}`);
      if (r.path !== '/7.html') assert.equal(r.accept, 'application/json', `${r.method} ${r.path}`);
    }
    const post = status(centova).find((r) => r.method === 'POST');
    assert.equal(post.body, '{"method":"getStatus","params":{"username":"dj ana"},"id":1}');
    t.diagnostic(`song change to card (ms): ${JSON.stringify(delays)}`);
  });
});
