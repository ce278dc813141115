// The page's core in the real program against the local service API on 127.0.0.1:47801 (the test
// build's service base URL): the station directory loads, the usage event of the first start says
// "installation" and that of a later start "app_start" with the same id, and every request the
// page makes to the service carries the web view's user agent "Tunora/1.0" and the page's origin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitUntil } from './lib/harness.mjs';
import { startService } from '../tools/service/server.mjs';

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

const usageBody = (installationId, firstRun) =>
  `{"installationId":"${installationId}","firstRun":${firstRun},"event":"${firstRun ? 'installation' : 'app_start'}","appVersion":"1.0.0","platform":"desktop","arch":""}`;

test('the directory loads and the usage event tells a first start from a later one', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'tunora-core-home-'));
  const dataFile = join(mkdtempSync(join(tmpdir(), 'tunora-core-service-')), 'service.json');
  const stations = [
    { id: 'e2e-1', name: 'E2E Jedan', streamUrl: '{base}/stream/1', apiUrl: '', genre: 'TEST', quality: '64k', logoUrl: '{base}/static/logo-1.svg' },
    { id: 'e2e-2', name: 'E2E Dva', streamUrl: '{base}/stream/2', apiUrl: '', genre: 'TEST', quality: '64k' },
  ];
  let service = await serviceOnTestPort({ dataFile, stations });
  t.after(() => service.close());

  const startOnce = async () => {
    const app = await startProgram({ home, wm: false, env: LOOPBACK_ONLY });
    try {
      await app.waitForOutput(/CONSOLE LOG 🔄 Updating currentStation: \{"prev":"Radio Paradise","new":"E2E Jedan"/, 20000);
      await waitUntil(async () => (await app.execute(`return document.querySelector('.station-name-text')?.textContent`)) === 'E2E Jedan', 10000, 'the card to show the directory\'s first station');
      const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 15000, 'the usage event');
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
  const [{ installationId }] = service.data.events.map((e) => e.body);
  assert.match(installationId, UUID_V4);
  assert.equal(first.track.body, usageBody(installationId, true));
  assert.match(firstOutput, /CONSOLE LOG Convex API response: \{"stations":\[\{"id":"e2e-1","name":"E2E Jedan"/);
  assert.match(firstOutput, /CONSOLE LOG 📻 Station 2 \(E2E Dva\): \{"hasLogo":false,"logoUrl":null,"logoType":"object","allKeys":\["id","name","streamUrl","apiUrl","genre","quality","logo"\]\}/);

  // Every request of the page to the service: the web view's user agent, from the page's origin.
  const seen = service.requests.filter((r) => r.path.startsWith('/api/'));
  assert.deepEqual([...new Set(seen.map((r) => `${r.method} ${r.path}`))].sort().filter((k) => !k.includes('banners')),
    ['GET /api/stations', 'OPTIONS /api/track', 'POST /api/track']);
  for (const r of seen) {
    assert.equal(r.headers['user-agent'], 'Tunora/1.0', `${r.method} ${r.path}`);
    assert.equal(r.headers.origin, 'tunora://localhost', `${r.method} ${r.path}`);
  }
  assert.equal(service.requestsTo('/api/track', 'POST').length, 1, 'one usage event per start');

  // A later start with the same home, against a service started anew on the same data file.
  await service.close();
  service = await serviceOnTestPort({ dataFile, stations });
  assert.equal(service.data.events.length, 1, 'the service kept the first event');
  const second = await startOnce();
  await second.app.stop();
  assert.equal(second.track.body, usageBody(installationId, false));
  assert.equal(second.track.headers['user-agent'], 'Tunora/1.0');
  const kept = JSON.parse(readFileSync(dataFile, 'utf8')).events.map((e) => e.body.event);
  assert.deepEqual(kept, ['installation', 'app_start']);
});
