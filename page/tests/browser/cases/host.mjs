// Inside a host, with a stand-in for the shell's bridge: the bridge modules load on first use, the
// page starts without them, and what the host's requests answer reaches the card as text.
import assert from 'node:assert/strict';
import {
  DIRECTORY, hostContext, hostModeRequests, openPage, pageOrigin, service, test, usageBody, waitUntil,
} from '../harness.mjs';

const chunkRequests = (kind) => hostModeRequests.filter((u) => u.startsWith(pageOrigin) && new RegExp(`/assets/${kind}-[\\w-]+\\.js$`).test(u));

test('inside a host the bridge modules load on first use', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const ctx = await hostContext();
  hostModeRequests.length = 0;
  const p = await openPage({ context: ctx, requests: hostModeRequests });
  try {
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    assert.equal(track.body, usageBody('host-id', false));
    assert.deepEqual(await p.page.evaluate(() => window.__hostCalls), [['get_installation_id', {}]]);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('installationId')), null);
    // The host hears what plays: the directory's first station with its logo, not playing yet.
    const report = await waitUntil(async () => {
      const last = await p.page.evaluate(() => window.__nowPlaying.at(-1));
      return last?.station === 'Alpha' && last;
    }, 'the report of what plays');
    assert.deepEqual(report, { station: 'Alpha', title: 'Alpha', artist: '', artUrl: `${service.url}/static/logo-1.svg`, playing: false, volume: 0.5 });
    assert.equal(chunkRequests('core').length, 1);
    assert.equal(chunkRequests('window').length, 0);

    await p.page.click('.minimize-button');
    await p.page.click('.close-button');
    await waitUntil(async () => (await p.page.evaluate(() => window.__hostCalls.length)) === 3, 'the window calls');
    assert.deepEqual((await p.page.evaluate(() => window.__hostCalls)).slice(1), [['window.minimize', {}], ['window.close', {}]]);
    assert.equal(chunkRequests('window').length, 1);
    assert.equal(chunkRequests('core').length, 1, 'the command module is loaded once');
  } finally {
    await ctx.close();
  }
});

test('inside a host the page starts while the command module is still on its way', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const ctx = await hostContext();
  let held = 0;
  await ctx.route(/\/assets\/core-[\w-]+\.js$/, () => { held++; });
  const p = await openPage({ context: ctx, requests: hostModeRequests });
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    assert.equal(await p.stationName(), 'Alpha');
    assert.equal(held, 1);
    assert.deepEqual(await p.page.evaluate(() => window.__hostCalls), []);
    assert.equal(service.requestsTo('/api/track', 'POST').length, 0);
  } finally {
    await ctx.close();
  }
});

test('a Centova answer whose artist is an object: the card and the history show text, one entry per song', async () => {
  service.control.setDirectory({ stations: [{ id: 5, name: 'Centova', streamUrl: '{base}/stream/c', apiUrl: 'http://127.0.0.1:9', apiType: 'centova', username: 'dj' }] });
  const hostile = { type: 'result', data: [{ song: { s: 1 }, listeners: {}, title: ['x'], track: { artist: { name: 'Ana' }, title: 'Pesma', imageurl: {} } }] };
  const ctx = await hostContext({ status: 200, body: JSON.stringify(hostile) });
  // No audio here: a play request succeeds without sound, so the station counts as playing.
  await ctx.addInitScript(() => { HTMLMediaElement.prototype.play = () => Promise.resolve(); });
  const errors = [];
  const p = await openPage({ context: ctx, clock: true, requests: hostModeRequests });
  p.page.on('pageerror', (e) => errors.push(e));
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    await p.page.click('.play-button');
    await p.waitForLine('Postavljam metadata state:');
    for (let poll = 2; poll <= 3; poll++) {
      await p.page.clock.runFor(18_000);
      await p.waitForLine('Postavljam metadata state:', 'log', poll);
    }
    assert.equal(await p.page.locator('.song-title').textContent(), 'Pesma');
    assert.equal((await p.page.locator('.song-artist').textContent()).trim(), 'Radio Station');
    await p.page.click('.history-button');
    await p.page.locator('.history-card').first().waitFor({ timeout: 5000 });
    assert.deepEqual(await p.page.locator('.history-card').allTextContents(), [`PesmaRadio Station${await p.page.locator('.history-time').textContent()}`]);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
  }
});
