// The desktop's media controls in the real program, on a private session bus of its own
// (dbus-run-session): a client of the bus's media-player interfaces (playerctl) finds the player,
// reads the station and the song of a local Icecast stream, follows a song change, and its
// play-pause, next and previous act on the program; Raise brings the minimised window back.
// Without a reachable session bus the program starts and plays as before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startProgram, run, waitUntil } from './lib/harness.mjs';
import { startPrivateBus } from './lib/session-bus.mjs';
import { startIcecast } from './lib/icecast.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;
// One poll period of the page (18 s) plus room for a slow query.
const NEXT_POLL_MS = 18_000 + 10_000;
const BUS_NAME = 'org.mpris.MediaPlayer2.tunora';

// Two servers: the page reads a server's status as one station's, whatever its mounts.
let ice, ice2, service, bus;

before(async () => {
  [ice, ice2] = await Promise.all([startIcecast({ name: 'Ledeni Talas' }), startIcecast({ name: 'Topli Talas' })]);
  await Promise.all([ice.setSong('live', 'Ledeni Izvođač - Prva'), ice2.setSong('live', 'Topli Izvođač - Jutro')]);
  const common = { genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 7, country: 'Srbija' };
  service = await startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [
      { ...common, id: 31, name: 'Ledeni Talas', streamUrl: ice.mountUrl('live'), apiUrl: ice.url, apiType: 'icecast', logo: `${ice.url}/logo.png` },
      { ...common, id: 32, name: 'Topli Talas', streamUrl: ice2.mountUrl('live'), apiUrl: ice2.url, apiType: 'icecast' },
    ],
  });
  bus = await startPrivateBus();
});

after(async () => {
  await service?.close();
  await Promise.all([ice?.stop(), ice2?.stop()]);
  await bus?.stop();
});

test('the desktop\'s media controls see what plays and drive the program', async (t) => {
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const app = await startProgram({ loaded: 'interactive', banners: 'none', env });
  t.after(() => app.stop());
  const playerctl = async (...args) => {
    const r = await run('playerctl', ['-p', 'tunora', ...args], env);
    if (r.code !== 0) throw new Error(`playerctl ${args.join(' ')}: ${r.stderr}`);
    return r.stdout.trim();
  };
  const FORMAT = '{{xesam:album}}|{{xesam:title}}|{{xesam:artist}}|{{mpris:artUrl}}';
  const metadata = () => playerctl('metadata', '--format', FORMAT);
  const text = (css) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, [css]);
  const playing = () => app.execute(`return document.querySelector('.card').classList.contains('is-playing')`);
  const until = (fn, ms, what) => waitUntil(fn, ms, what, 200);
  /** Waits until `read` gives `want` (or, for a pattern, matches it); says what it gave last. */
  const reads = async (read, want, ms, what) => {
    let last;
    const ok = (v) => (want instanceof RegExp ? want.test(v) : v === want);
    await until(async () => ok(last = await read()), ms, what).catch((e) => {
      throw new Error(`${e.message}; last read: ${JSON.stringify(last)}`);
    });
  };

  await until(async () => (await text('.station-name-text')) === 'Ledeni Talas', 15000, 'the directory');

  await t.test('the player is on the bus under its name, with its identity', async () => {
    await until(async () => (await run('playerctl', ['-l'], env)).stdout.split('\n').includes('tunora'), 15000, 'playerctl to list the player');
    const identity = await run('gdbus', ['call', '--session', '--dest', BUS_NAME, '--object-path', '/org/mpris/MediaPlayer2',
      '--method', 'org.freedesktop.DBus.Properties.Get', 'org.mpris.MediaPlayer2', 'Identity'], env);
    assert.equal(identity.stdout.trim(), "(<'Tunora'>,)");
    assert.equal(await playerctl('status'), 'Paused');
    // Before its server answers the song is the station itself; the logo is the picture.
    assert.equal(await metadata(), `Ledeni Talas|Ledeni Talas||${ice.url}/logo.png`);
  });

  await t.test('play-pause starts the station; the station and song of the stream reach the controls', async () => {
    await playerctl('play-pause');
    await until(playing, 10000, 'the program to play');
    await until(async () => (await playerctl('status')) === 'Playing', 5000, 'the status Playing');
    await reads(metadata, `Ledeni Talas|Prva|Ledeni Izvođač|${ice.url}/logo.png`, 15000, 'the first song');
  });

  await t.test('a song change reaches the controls as a change of the player\'s metadata', async () => {
    // --follow prints a line for each change the player announces (it reads no property anew).
    const follow = spawn('playerctl', ['-p', 'tunora', 'metadata', '--follow', '--format', '{{xesam:title}}'],
      { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let lines = '';
    follow.stdout.on('data', (d) => { lines += d; });
    t.after(() => follow.kill('SIGTERM'));
    await reads(() => lines, /Prva\n/, 5000, 'the follower');
    await ice.setSong('live', 'Ledeni Izvođač - Druga');
    await until(() => lines.includes('Druga\n'), NEXT_POLL_MS, 'the announced song change');
    assert.equal(await text('.song-title'), 'Druga');
    follow.kill('SIGTERM');
  });

  await t.test('next and previous change the station', async () => {
    await playerctl('next');
    await until(async () => (await text('.station-name-text')) === 'Topli Talas', 10000, 'the next station');
    await reads(metadata, 'Topli Talas|Jutro|Topli Izvođač|', 15000, 'the next station\'s song');
    assert.equal(await playing(), true);
    await playerctl('previous');
    await until(async () => (await text('.station-name-text')) === 'Ledeni Talas', 10000, 'the previous station');
    await reads(metadata, /^Ledeni Talas\|Druga\|/, 15000, 'the previous station\'s song');
  });

  await t.test('play-pause pauses; the volume set on the bus reaches the page', async () => {
    await playerctl('play-pause');
    await until(async () => !(await playing()), 10000, 'the program to pause');
    await until(async () => (await playerctl('status')) === 'Paused', 5000, 'the status Paused');
    await playerctl('volume', '0.25');
    await until(async () => (await playerctl('volume')).startsWith('0.25'), 5000, 'the volume');
  });

  await t.test('a volume that is not a finite number is refused with InvalidArgs and changes nothing', async () => {
    for (const value of ['nan', 'inf', '-inf']) {
      const set = await run('gdbus', ['call', '--session', '--dest', BUS_NAME, '--object-path', '/org/mpris/MediaPlayer2',
        '--method', 'org.freedesktop.DBus.Properties.Set', 'org.mpris.MediaPlayer2.Player', 'Volume', `<${value}>`], env);
      assert.notEqual(set.code, 0, `Volume ${value} was taken`);
      assert.match(set.stderr, /org\.freedesktop\.DBus\.Error\.InvalidArgs/, set.stderr);
    }
    // The page was told nothing: the card and the bus keep the last level.
    assert.equal(await text('.volume-percent'), '25%');
    assert.match(await playerctl('volume'), /^0\.25/);
  });

  await t.test('Raise brings the minimised window to the front', async () => {
    const id = await app.windowId();
    await app.x('xdotool', 'windowminimize', '--sync', id);
    const hidden = async () => (await app.x('xprop', '-id', id, '_NET_WM_STATE')).stdout.includes('_NET_WM_STATE_HIDDEN');
    await until(hidden, 5000, 'the window to be minimised');
    const raised = await run('gdbus', ['call', '--session', '--dest', BUS_NAME, '--object-path', '/org/mpris/MediaPlayer2',
      '--method', 'org.mpris.MediaPlayer2.Raise'], env);
    assert.equal(raised.code, 0, raised.stderr);
    await until(async () => !(await hidden()), 5000, 'the window to be restored');
    await until(async () => (await app.x('xdotool', 'getactivewindow')).stdout.trim() === id, 5000, 'the window to be active');
  });
});

test('without a session bus the program starts and plays, with no media controls', async (t) => {
  const app = await startProgram({ loaded: 'interactive', banners: 'none', env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/tunora-bus' } });
  t.after(() => app.stop());
  await app.waitForOutput(/media controls unavailable: .+/, 15000);
  await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent.trim()`)) === 'Ledeni Talas', 15000, 'the directory');
  await app.click('.play-button');
  await waitUntil(() => app.execute(`return document.querySelector('.card').classList.contains('is-playing')`), 10000, 'the program to play');
  const reported = await app.invoke('set_now_playing', { station: 'S', title: 'T', playing: true });
  assert.deepEqual(reported, { ok: null });
});
