// The host's own commands from the real page: the installation id and HTTP requests through the
// host, which answer in the order they finish while the window stays responsive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, waitUntil } from './lib/harness.mjs';

/** A local server: /fast answers at once, /slow only after /release has been requested. */
async function startServer() {
  let release;
  const released = new Promise((r) => { release = r; });
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length });
      res.end(body);
    };
    if (req.url === '/slow') released.then(() => send(200, 'text/plain', Buffer.from('slow')));
    else if (req.url === '/release') { release(); send(204, 'text/plain', Buffer.alloc(0)); }
    else if (req.url === '/fast') send(200, 'text/plain; charset=ISO-8859-1', Buffer.from([0x66, 0x61, 0x73, 0x74, 0xe9]));
    else send(404, 'text/html', Buffer.from('<h1>nema</h1>'));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, seen, release, close: () => { release(); server.closeAllConnections(); server.close(); } };
}

test('commands of the host from the page', async (t) => {
  const server = await startServer();
  t.after(() => server.close());
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());

  await t.test('get_installation_id answers one stable id, a first run only once', async () => {
    // The page itself asks once it has started (its usage event); without the file the next call
    // is a first run.
    const file = join(app.home, '.local', 'share', 'com.velmark.tunora', 'installation-id.txt');
    await waitUntil(() => existsSync(file), 15000, "the page's own installation id");
    rmSync(file, { force: true });
    // Serialised in the page: WebDriver does not keep the order of an object's members.
    const text = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__TUNORA_IPC__.invoke('get_installation_id', { ignored: 1 }).then((v) => done(JSON.stringify(v)), (e) => done(e));`);
    const first = { ok: JSON.parse(text) };
    const second = await app.invoke('get_installation_id');
    assert.match(text, /^\{"installationId":"[^"]+","firstRun":true\}$/);
    assert.match(first.ok.installationId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(first.ok.firstRun, true);
    assert.deepEqual(second.ok, { installationId: first.ok.installationId, firstRun: false });
    assert.equal(readFileSync(file, 'utf8'), first.ok.installationId);
  });

  await t.test('two proxy_http calls answer in the order they finish; the host keeps answering', async () => {
    const result = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const base = arguments[0];
      const ipc = window.__TUNORA_IPC__;
      const order = [];
      const start = performance.now();
      const slow = ipc.invoke('proxy_http', { url: base + '/slow' }).then((r) => order.push(['slow', r]));
      const fast = ipc.invoke('proxy_http', { url: base + '/fast', method: 'get', headers: null })
        .then((r) => order.push(['fast', r]));
      (async () => {
        await fast;
        // The slow request is still open: a command on the host's main thread answers meanwhile.
        const before = performance.now();
        await ipc.invoke('get_installation_id', {});
        const idMs = performance.now() - before;
        let frames = 0;
        await new Promise((r) => { const tick = () => (++frames === 3 ? r() : requestAnimationFrame(tick)); requestAnimationFrame(tick); });
        await ipc.invoke('proxy_http', { url: base + '/release' });
        await slow;
        done({ order, idMs, totalMs: performance.now() - start });
      })().catch((e) => done({ error: String(e) }));`, [server.base]);
    assert.equal(result.error, undefined);
    assert.deepEqual(result.order, [
      ['fast', { status: 200, body: 'fasté' }],
      ['slow', { status: 200, body: 'slow' }],
    ]);
    assert.ok(result.idMs < 2000, `get_installation_id took ${result.idMs} ms while a request was open`);
    assert.ok(server.seen.indexOf('GET /slow') < server.seen.indexOf('GET /release'), server.seen.join());
  });

  await t.test('failures reach the page as plain strings', async () => {
    const missing = await app.invoke('proxy_http', { method: 'GET' });
    assert.equal(typeof missing.err, 'string');
    assert.match(missing.err, /`url`/);
    assert.match(missing.err, /proxy_http/);
    assert.deepEqual(await app.invoke('Proxy_http', { url: `${server.base}/fast` }), { err: 'command Proxy_http not found' });
    const notFound = await app.invoke('proxy_http', { url: `${server.base}/nothing` });
    assert.deepEqual(notFound.ok, { status: 404, body: '<h1>nema</h1>' });
    const ftp = await app.invoke('proxy_http', { url: 'ftp://127.0.0.1/x' });
    assert.equal(ftp.err, 'builder error for url (ftp://127.0.0.1/x)');
  });
});
