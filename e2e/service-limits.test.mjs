// A directory service that never answers, in the real program: over seven refresh periods the
// page holds at most one connection to it, gives each refresh up after 15 s with its console line,
// and the page's other calls to the service still go through. (The web view keeps six connections
// to one server; hung requests piling up beyond that would hold every other call back.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, startProgram, waitUntil } from './lib/harness.mjs';
import { startService } from '../tools/service/server.mjs';

const SERVICE_PORT = 47801;
// Keeps the built-in stations' public stream hosts from being looked up; the service is reached directly.
const LOOPBACK_ONLY = { http_proxy: 'http://127.0.0.1:9', https_proxy: 'http://127.0.0.1:9', no_proxy: '127.0.0.1,localhost' };

test('a directory service that never answers holds one connection, and other service calls go through', async (t) => {
  const service = await waitUntil(() => startService({ port: SERVICE_PORT }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  t.after(() => service.close());
  service.control.fail('stations', 'hang');

  const app = await startProgram({ env: LOOPBACK_ONLY });
  t.after(() => app.stop());
  await waitUntil(() => service.requestsTo('/api/stations').length === 1, 20000, 'the first refresh');

  // Refreshes at 0, 30, ... 180 s after the start.
  const end = Date.now() + 185_000;
  let most = 0;
  while (Date.now() < end) {
    most = Math.max(most, service.openRequests('/api/stations'));
    await sleep(250);
  }
  const status = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     setTimeout(() => done('held back'), 10000);
     fetch(arguments[0] + '/api/banners').then((r) => done(r.status), (e) => done(String(e)));`,
    [service.url]);
  assert.deepEqual({ banners: status, mostHung: most }, { banners: 200, mostHung: 1 });
  assert.ok(service.requestsTo('/api/stations').length >= 6, `refreshes: ${service.requestsTo('/api/stations').length}`);

  const given = app.output().split('\n').filter((l) => l.startsWith('CONSOLE ERROR Error fetching stations from API:'));
  assert.ok(given.length >= 5, `given up: ${given.length}`);
  for (const line of given) assert.match(line, /No answer from the service within 15 s/);
  assert.equal(await app.execute(`return document.querySelector('.station-name-text').textContent`), 'Radio Paradise');
});
