// The control endpoints of the local service and of both stream fakes: only the holder of the
// run's token, sending JSON to the server's own loopback Host, changes anything; a web page's
// plain-text or form POST, another origin, a rebound name or a missing token is refused and
// changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startService } from '../service/server.mjs';
import { startShoutcastFake } from '../stream-fakes/shoutcast.mjs';
import { startCentovaFake } from '../stream-fakes/centova.mjs';

/** One raw request (node's fetch would not let a test set Host). */
function request(port, { method = 'POST', headers = {}, body = '' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: '/_control', method, headers: { 'Content-Length': Buffer.byteLength(body), ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Each server: how to start it, a change to send, and what the change shows in its state.
const SERVERS = [
  {
    name: 'local service',
    start: () => startService({ port: 0, stations: [], banners: [] }),
    change: { stations: [{ id: 66, name: 'Planted', streamUrl: 'http://127.0.0.1:1/x' }] },
    changed: (server) => server.control.state().directory.stations.some((s) => s.id === 66),
  },
  {
    name: 'Shoutcast fake',
    start: () => startShoutcastFake({ port: 0 }),
    change: { song: 'Planted - Song' },
    changed: (server) => server.state.song === 'Planted - Song',
  },
  {
    name: 'Centova fake',
    start: () => startCentovaFake({ port: 0 }),
    change: { song: 'Planted - Song' },
    changed: (server) => server.state.song === 'Planted - Song',
  },
];

// [what, request as a function of (port, token), expected status]
const REFUSED = [
  ['no token', (p) => ({ headers: { 'Content-Type': 'application/json' } }), 403],
  ['a wrong token', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': `${t}0` } }), 403],
  ['a foreign Origin', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t, Origin: 'http://pages.example' } }), 403],
  ['the opaque Origin of a sandboxed page', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t, Origin: 'null' } }), 403],
  ['the app page\'s Origin', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t, Origin: 'tunora://localhost' } }), 403],
  ['a name rebound to loopback', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t, Host: `rebound.example:${p}` } }), 403],
  ['another port in Host', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t, Host: `127.0.0.1:${p + 1}` } }), 403],
  ['a plain-text body', (p, t) => ({ headers: { 'Content-Type': 'text/plain', 'X-Control-Token': t } }), 415],
  ['a form body', (p, t) => ({ headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Control-Token': t } }), 415],
  ['no body type', (p, t) => ({ headers: { 'X-Control-Token': t } }), 415],
  ['a preflight', (p, t) => ({ method: 'OPTIONS', headers: { Origin: 'http://pages.example', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-control-token' } }), 405],
  ['a JSON array', (p, t) => ({ headers: { 'Content-Type': 'application/json', 'X-Control-Token': t }, body: '[1]' }), 400],
];

for (const server of SERVERS) {
  test(`${server.name}: the control endpoint refuses what a web page could send and takes the token holder's JSON`, async (t) => {
    const running = await server.start();
    t.after(() => running.close());
    const { port, controlToken: token } = running;
    assert.match(token, /^[0-9a-f]{64}$/);
    const body = JSON.stringify(server.change);

    for (const [what, make, status] of REFUSED) {
      const req = make(port, token);
      const answer = await request(port, { body, ...req });
      assert.equal(answer.status, status, what);
      assert.equal(answer.headers['access-control-allow-origin'], undefined, what);
      assert.ok(!server.changed(running), `${what}: nothing changed`);
    }
    assert.equal((await request(port, { method: 'GET' })).status, 403, 'reading without the token');

    for (const [what, headers] of [
      ['loopback address', {}],
      ['localhost with its own Origin and a charset', { Host: `localhost:${port}`, Origin: `http://localhost:${port}`, 'Content-Type': 'application/json; charset=utf-8' }],
    ]) {
      const answer = await request(port, { body: JSON.stringify({}), headers: { 'Content-Type': 'application/json', 'X-Control-Token': token, ...headers } });
      assert.equal(answer.status, 200, what);
    }
    const taken = await request(port, { body, headers: { 'Content-Type': 'application/json', 'X-Control-Token': token } });
    assert.equal(taken.status, 200);
    assert.ok(server.changed(running));
    const read = await request(port, { method: 'GET', headers: { 'X-Control-Token': token } });
    assert.equal(read.status, 200);
    assert.match(read.text, /Planted/);
  });
}

test('a token chosen by the starter is the one asked for', async (t) => {
  const service = await startService({ port: 0, controlToken: 'chosen-by-the-harness' });
  const fake = await startShoutcastFake({ port: 0, controlToken: 'chosen-by-the-harness' });
  t.after(() => Promise.all([service.close(), fake.close()]));
  for (const running of [service, fake]) {
    assert.equal(running.controlToken, 'chosen-by-the-harness');
    assert.equal((await request(running.port, { method: 'GET', headers: { 'X-Control-Token': 'chosen-by-the-harness' } })).status, 200);
  }
});
