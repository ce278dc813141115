// The directory and the usage event against the local service: what the page sends (bodies byte
// for byte, headers), the console lines it writes, its fall-back when the service fails, hangs or
// is down.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  assertOnlyBrowserHeaders, browser, dataFile, DIRECTORY, openPage, pageOrigin, service, sleep, startOurService, test, usageBody,
  waitUntil,
} from '../harness.mjs';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const CATALOGUE_LINES = new Set([
  'Convex API response:', 'Primljene stanice sa Convex-a:', 'Stanice sa ID-jem:', '🔍 Current station after setStations:',
  '🔄 Updating currentStation:', '🔄 Menjam stream URL:', 'Error fetching stations from API:',
]);
const catalogueLines = (lines) => lines.filter((l) => CATALOGUE_LINES.has(l.text) || l.text.startsWith('📻 Station '));

test('first start: the directory, the usage event and their console lines', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const p = await openPage();
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    const base = service.url;

    // The directory: a plain GET from the page's origin, nothing added.
    const [get] = service.requestsTo('/api/stations');
    assert.equal(get.method, 'GET');
    assert.equal(get.body, '');
    assert.equal(get.headers.origin, pageOrigin);
    assert.equal(get.headers['content-type'], undefined);
    assertOnlyBrowserHeaders(get);

    // The usage event: preflighted, compact JSON in its key order, the id kept in page storage.
    const id = await p.page.evaluate(() => localStorage.getItem('installationId'));
    assert.match(id, UUID_V4);
    assert.equal(track.body, usageBody(id, true));
    assert.equal(track.headers['content-type'], 'application/json');
    assertOnlyBrowserHeaders(track, ['content-type']);
    const [preflight] = service.requestsTo('/api/track', 'OPTIONS');
    assert.equal(preflight.headers['access-control-request-method'], 'POST');
    assert.equal(preflight.headers['access-control-request-headers'], 'content-type');
    assert.equal(service.requests.filter((r) => r.path === '/api/track').length, 2, 'one event per start');
    assert.ok(JSON.parse(readFileSync(dataFile, 'utf8')).events.some((e) => e.body.installationId === id), 'the event is kept');

    const paradise = 'https://stream.radioparadise.com/aac-128';
    const stationKeys = (s, i) => ({
      hasLogo: Boolean(s.logo),
      logoUrl: s.logo,
      logoType: s.logo === null ? 'object' : typeof s.logo,
      allKeys: Object.keys(s),
      i,
    });
    const normalised = [
      { ...DIRECTORY[0], logo: `${base}/static/logo-1.svg` },
      { ...DIRECTORY[1], id: 2, logo: `${base}/static/logo-2.svg` },
      { ...DIRECTORY[2], id: 3, logo: null },
    ].map((s) => JSON.parse(JSON.stringify(s).replaceAll('{base}', base)));
    const received = JSON.parse(JSON.stringify(DIRECTORY).replaceAll('{base}', base));
    const expected = [
      ['log', '🔄 Menjam stream URL:', [{ from: '', to: paradise }]],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Radio Paradise', new: 'Radio Paradise', hasLogo: false }]],
      ['log', 'Convex API response:', [{ stations: received }]],
      ['log', 'Primljene stanice sa Convex-a:', [received]],
      ['log', 'Stanice sa ID-jem:', [normalised]],
      ...normalised.map((s, i) => {
        const { i: _, ...record } = stationKeys(s, i);
        return ['log', `📻 Station ${i + 1} (${s.name}):`, [record]];
      }),
      ['log', '🔍 Current station after setStations:', [normalised[0]]],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Radio Paradise', new: 'Alpha', hasLogo: true, logoUrl: `${base}/static/logo-1.svg` }]],
      ['log', '🔄 Menjam stream URL:', [{ from: paradise, to: `${base}/stream/a` }]],
    ];
    assert.deepEqual(catalogueLines(await p.lines()).map((l) => [l.type, l.text, l.values]), expected);
    assert.equal(await p.stationName(), 'Alpha');

    // Without the host the window buttons do nothing (and load nothing).
    await p.page.click('.minimize-button');
    await p.page.click('.close-button');
    await sleep(300);
    assert.equal(await p.stationName(), 'Alpha');
  } finally {
    await p.close();
  }
});

test('a later start sends "app_start" with the stored id', async () => {
  const context = await browser.newContext();
  try {
    service.control.clear();
    const first = await openPage({ context });
    await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the first usage event');
    const id = await first.page.evaluate(() => localStorage.getItem('installationId'));
    await first.close();
    const second = await openPage({ context });
    const [, again] = await waitUntil(() => service.requestsTo('/api/track', 'POST')[1] && service.requestsTo('/api/track', 'POST'), 'the second usage event');
    assert.equal(again.body, usageBody(id, false));
    await second.close();
  } finally {
    await context.close();
  }
});

for (const [label, fault, error] of [
  ['status 500', { status: 500, body: '{"stations":[{"id":1,"name":"Wrong"}]}' }, 'Error: Failed to fetch stations'],
  ['an answer that is not JSON', 'not-json', /^SyntaxError: /],
  ['a dropped connection', 'reset', 'TypeError: Failed to fetch'],
]) {
  test(`directory failure (${label}): the built-in stations stay`, async () => {
    service.control.setDirectory({ stations: DIRECTORY });
    service.control.fail('stations', fault);
    const p = await openPage();
    try {
      const line = await p.waitForLine('Error fetching stations from API:', 'error');
      if (typeof error === 'string') assert.deepEqual(line.values, [error]);
      else assert.match(line.values[0], error);
      await sleep(200);
      const texts = catalogueLines(await p.lines()).map((l) => l.text);
      assert.deepEqual(texts, ['🔄 Menjam stream URL:', '🔄 Updating currentStation:', 'Error fetching stations from API:']);
      assert.equal(await p.stationName(), 'Radio Paradise');
    } finally {
      service.control.fail('stations', null);
      await p.close();
    }
  });
}

test('an answer without stations changes nothing and writes no error', async () => {
  service.control.setDirectory({ stations: [] });
  const p = await openPage();
  try {
    await p.waitForLine('Convex API response:');
    await sleep(200);
    const lines = catalogueLines(await p.lines());
    assert.deepEqual(lines.map((l) => l.text), ['🔄 Menjam stream URL:', '🔄 Updating currentStation:', 'Convex API response:']);
    assert.deepEqual(lines[2].values, [{ stations: [] }]);
    assert.equal(await p.stationName(), 'Radio Paradise');
  } finally {
    await p.close();
  }
});

test('a failed refresh while a directory is shown keeps the directory and the station heard', async () => {
  service.control.setDirectory({ stations: [{ id: 3, name: 'Gamma', streamUrl: '{base}/stream/c' }, { id: 9, name: 'Nine', streamUrl: '{base}/stream/9' }] });
  const p = await openPage({ clock: true });
  try {
    await p.waitForLine('🔄 Updating currentStation:', 'log', 2);
    assert.equal(await p.stationName(), 'Gamma');
    const before = catalogueLines(await p.lines()).length;
    service.control.fail('stations', { status: 503 });
    await p.page.clock.runFor(30_000);
    await p.waitForLine('Error fetching stations from API:', 'error', 1);
    await p.page.clock.runFor(30_000);
    await p.waitForLine('Error fetching stations from API:', 'error', 2);
    assert.equal(await p.stationName(), 'Gamma');

    // The service's return: the same station again, by id, with no change of stream.
    service.control.fail('stations', null);
    await p.page.clock.runFor(30_000);
    await p.waitForLine('🔄 Updating currentStation:', 'log', 3);
    assert.equal(await p.stationName(), 'Gamma');
    const watched = new Set(['Error fetching stations from API:', '🔄 Updating currentStation:', '🔄 Menjam stream URL:']);
    const lines = catalogueLines(await p.lines()).slice(before).filter((l) => watched.has(l.text));
    assert.deepEqual(lines.map((l) => [l.type, l.text, l.values]), [
      ['error', 'Error fetching stations from API:', ['Error: Failed to fetch stations']],
      ['error', 'Error fetching stations from API:', ['Error: Failed to fetch stations']],
      ['log', '🔄 Updating currentStation:', [{ prev: 'Gamma', new: 'Gamma', hasLogo: false, logoUrl: null }]],
    ]);
  } finally {
    service.control.fail('stations', null);
    await p.close();
  }
});

test('a directory service that never answers holds one connection, and other service calls go through', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.fail('stations', 'hang');
  service.control.clear();
  const p = await openPage({ clock: true });
  try {
    // Three minutes of refresh periods (every 30 s), in steps of 5 s.
    let most = 0;
    for (let step = 0; step < 36; step++) {
      await p.page.clock.runFor(5_000);
      await sleep(30);
      most = Math.max(most, service.openRequests('/api/stations'));
    }
    // Each refresh reaches the service in turn and is given up after 15 s, so no more than one hangs
    // at a time: six hung connections to one server would hold back every other call to it.
    const banners = p.page.evaluate((base) => fetch(`${base}/api/banners`).then((r) => r.status), service.url);
    assert.equal(await Promise.race([banners, sleep(5_000).then(() => 'held back')]), 200);
    assert.equal(most, 1);
    assert.equal(service.requestsTo('/api/stations').length, 7);
    const errors = (await p.lines()).filter((l) => l.text === 'Error fetching stations from API:');
    assert.equal(errors.length, 6);
    for (const line of errors) assert.deepEqual(line.values, ['Error: No answer from the service within 15 s']);
    assert.equal(await p.stationName(), 'Radio Paradise');
  } finally {
    service.control.fail('stations', null);
    await p.close();
  }
});

test('with the service down the page starts on the built-in stations and reports both failures', async () => {
  const before = JSON.parse(readFileSync(dataFile, 'utf8')).events.length;
  await service.close();
  try {
    const p = await openPage();
    try {
      const directory = await p.waitForLine('Error fetching stations from API:', 'error');
      const usage = await p.waitForLine('Error sending usage event:', 'error');
      assert.deepEqual(directory.values, ['TypeError: Failed to fetch']);
      assert.deepEqual(usage.values, ['TypeError: Failed to fetch']);
      assert.equal(await p.stationName(), 'Radio Paradise');
    } finally {
      await p.close();
    }
  } finally {
    await startOurService();
  }
  // The service started again on the same port keeps what it was told before.
  assert.equal(service.data.events.length, before);
});
