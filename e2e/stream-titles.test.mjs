// The stream's own titles in the real program: stations without a status address play through the
// host's relay on 127.0.0.1, the card, the history and the desktop's media controls show the title
// the stream carries once it is heard, and follow its change; the station sees exactly one
// connection. An MP3 and an AAC (ADTS) station with titles and an Ogg station without them play.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, run, waitUntil } from './lib/harness.mjs';
import { makeTestMp3 } from './lib/icecast.mjs';
import { startIcyStation } from './lib/icy-station.mjs';
import { startPrivateBus } from './lib/session-bus.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;
const SECONDS = 12;

let dir, mp3, aac, ogg, service, bus;

async function makeAudio() {
  const file = (name) => join(dir, name);
  const gst = await run('gst-launch-1.0', ['-q', 'audiotestsrc', `num-buffers=${Math.ceil(SECONDS * 44100 / 1024)}`, 'freq=330', '!',
    'audioconvert', '!', 'audio/x-raw,rate=44100,channels=2', '!', 'avenc_aac', 'bitrate=96000', '!', 'aacparse', '!',
    'audio/mpeg,stream-format=adts', '!', 'filesink', `location=${file('tone.aac')}`], {}, 60000);
  if (gst.code !== 0) throw new Error(`gst-launch-1.0 failed: ${gst.stderr}`);
  // Ogg: long enough not to loop within the test (a loop would chain the same stream again).
  const sox = await run('sox', ['-n', '-r', '44100', '-c', '2', file('tone.ogg'), 'synth', '120', 'sine', '440', 'gain', '-12'], {}, 60000);
  if (sox.code !== 0) throw new Error(`sox failed: ${sox.stderr}`);
  return [readFileSync(await makeTestMp3(dir, SECONDS)), readFileSync(file('tone.aac')), readFileSync(file('tone.ogg'))];
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tunora-titles-'));
  const [mp3Bytes, aacBytes, oggBytes] = await makeAudio();
  [mp3, aac, ogg] = await Promise.all([
    startIcyStation({ audio: mp3Bytes, contentType: 'audio/mpeg', seconds: SECONDS, title: 'Strim Izvođač - Prva' }),
    startIcyStation({ audio: aacBytes, contentType: 'audio/aac', seconds: SECONDS, title: 'Ђорђе Станић - Јесење лишће' }),
    startIcyStation({ audio: oggBytes, contentType: 'application/ogg', seconds: 120 }),
  ]);
  const common = { genre: 'TEST', accent: 'rgba(59, 130, 246, 0.4)', listeners: 7, country: 'Srbija', apiUrl: '' };
  service = await startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [
      { ...common, id: 41, name: 'Strim MP3', quality: '128k MP3', streamUrl: mp3.url },
      { ...common, id: 42, name: 'Strim AAC', quality: '96k AAC', streamUrl: aac.url },
      { ...common, id: 43, name: 'Strim Ogg', quality: 'Ogg Vorbis', streamUrl: ogg.url },
    ],
  });
  bus = await startPrivateBus();
});

after(async () => {
  await service?.close();
  await Promise.all([mp3?.close(), aac?.close(), ogg?.close()]);
  await bus?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('stations without a status address show the titles their streams carry', async (t) => {
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const app = await startProgram({ loaded: 'interactive', banners: 'none', env });
  t.after(() => app.stop());
  const text = (css) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, [css]);
  const card = async () => `${await text('.song-artist')} / ${await text('.song-title')}`;
  const playerctl = async (...args) => (await run('playerctl', ['-p', 'tunora', ...args], env)).stdout.trim();
  // The audio element is not in the document: note it when the page first plays it.
  await app.execute(`const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () { window.__testAudio = this; return play.apply(this, arguments); };`);
  const audio = (what) => app.execute(`const a = window.__testAudio; if (!a) return null;
    return { src: a.src, time: a.currentTime }[arguments[0]]`, [what]);
  const advances = async (what) => {
    await waitUntil(async () => (await audio('time')) > 0, 20000, `${what} to start`);
    const from = await audio('time');
    await waitUntil(async () => (await audio('time')) >= from + 1, 15000, `${what}'s time to advance`);
  };
  const station = (name) => waitUntil(async () => (await text('.station-name-text')) === name, 15000, `the station ${name}`);
  await station('Strim MP3');

  await t.test('MP3: the title is shown once heard, and follows the stream', async () => {
    await app.click('.play-button');
    await waitUntil(async () => (await card()) === 'Strim Izvođač / Prva', 20000, 'the stream\'s first title');
    await advances('the MP3 stream');
    // Played from the relay: loopback, a long token, the stream's number.
    assert.match(await audio('src'), /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/\d+$/);

    // The station sent a 2 s burst on connect, then keeps about 2 s ahead of the listener: a new
    // title goes out about 2 s before it is heard and is shown then, not at once.
    const changed = Date.now();
    mp3.setTitle('Strim Izvođač - Druga');
    await waitUntil(async () => (await card()) === 'Strim Izvođač / Druga', 30000, 'the changed title');
    const after = (Date.now() - changed) / 1000;
    t.diagnostic(`shown ${after.toFixed(1)} s after the station sent it`);
    assert.ok(after >= 1, `shown ${after} s after it was sent, before it could be heard`);
    await waitUntil(async () => (await playerctl('metadata', '--format', '{{xesam:title}}|{{xesam:artist}}')) === 'Druga|Strim Izvođač',
      10000, 'the media controls');

    assert.equal(mp3.open(), 1, 'one connection to the station');
    assert.ok(mp3.requests.every((h) => h['icy-metadata'] === '1' && h['user-agent'] === 'Tunora/1.0'), JSON.stringify(mp3.requests));
  });

  await t.test('AAC in ADTS: plays, with its Cyrillic title', async () => {
    await app.click('.next-button');
    await station('Strim AAC');
    await waitUntil(async () => (await card()) === 'Ђорђе Станић / Јесење лишће', 20000, 'the AAC stream\'s title');
    await advances('the AAC stream');
    await waitUntil(() => mp3.open() === 0, 10000, 'the MP3 station\'s connection to end');
    assert.equal(aac.open(), 1);
  });

  await t.test('Ogg without titles: plays and shows the station', async () => {
    await app.click('.next-button');
    await station('Strim Ogg');
    await waitUntil(async () => (await card()) === 'Radio Station / Strim Ogg', 20000, 'the station as the song');
    await advances('the Ogg stream');
    assert.equal(ogg.open(), 1);
  });

  await t.test('the history holds the stream\'s titles, newest first', async () => {
    await app.click('.history-button');
    await waitUntil(() => app.execute(`return document.querySelectorAll('.history-card').length`), 5000, 'the history panel');
    const entries = await app.execute(`return [...document.querySelectorAll('.history-card')].map((c) =>
      c.querySelector('.history-artist').textContent.trim() + ' / ' + c.querySelector('.history-song').textContent.trim())`);
    assert.deepEqual(entries, ['Ђорђе Станић / Јесење лишће', 'Strim Izvođač / Druga', 'Strim Izvođač / Prva']);
  });
});
