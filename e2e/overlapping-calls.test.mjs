// Slow host calls that overlap: two proxy_http requests to a server that answers only after 16 s,
// the second started 14 s after the first, while the page asks for its installation id every
// half second. Both must settle and the program must live on after delivering them: a reply is
// delivered on the main loop long after the page's message arrived, and what it held of that
// message is released there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startProgram } from './lib/harness.mjs';

const ANSWER_AFTER_MS = 16000;
const SECOND_CALL_AFTER_MS = 14000;

/** A local server whose every answer comes ANSWER_AFTER_MS after its request arrived. */
async function startSlowServer() {
  const arrivals = [];
  const timers = new Set();
  const server = http.createServer((req, res) => {
    arrivals.push(Date.now());
    const timer = setTimeout(() => {
      timers.delete(timer);
      const body = Buffer.from(JSON.stringify({ path: req.url }));
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
      res.end(body);
    }, ANSWER_AFTER_MS);
    timers.add(timer);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    arrivals,
    close() {
      for (const timer of timers) clearTimeout(timer);
      server.closeAllConnections();
      server.close();
    },
  };
}

test('overlapping slow calls settle and the program lives on', async (t) => {
  const server = await startSlowServer();
  t.after(() => server.close());
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());
  // The calls take 30 s: WebDriver's asynchronous scripts may run that long.
  await app.driver.cmd('POST', '/timeouts', { script: 120000 });

  // Settles when the program ends, so that a crash fails the test at once with its signal.
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the program ended (code ${code}, signal ${signal})\n${app.output().slice(-3000)}`);
  });
  ended.catch(() => {});  // stop() ends it too, after the test
  const alive = (promise) => Promise.race([promise, ended]);

  const result = await alive(app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const [base, secondAfter] = arguments;
    const ipc = window.__TUNORA_IPC__;
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
    let ids = 0, idErrors = 0;
    const ticker = setInterval(() => {
      ipc.invoke('get_installation_id', {}).then(() => ids++, () => idErrors++);
    }, 500);
    const first = settle(ipc.invoke('proxy_http', { url: base + '/first' }));
    // The gap itself is the point: the second call starts while the first is still open.
    const second = new Promise((r) => setTimeout(r, secondAfter))
      .then(() => settle(ipc.invoke('proxy_http', { url: base + '/second' })));
    Promise.all([first, second]).then(async (calls) => {
      clearInterval(ticker);
      // One more round trip: the host's main loop has gone past both deliveries.
      const after = await settle(ipc.invoke('get_installation_id', {}));
      done({ calls, ids, idErrors, after: 'ok' in after });
    });`, [server.base, SECOND_CALL_AFTER_MS]));

  assert.deepEqual(result.calls, [
    { ok: { status: 200, body: '{"path":"/first"}' } },
    { ok: { status: 200, body: '{"path":"/second"}' } },
  ]);
  // The calls did overlap: the second request reached the server while the first was open.
  assert.equal(server.arrivals.length, 2);
  const gap = server.arrivals[1] - server.arrivals[0];
  assert.ok(gap > 0 && gap < ANSWER_AFTER_MS, `the second request came ${gap} ms after the first`);
  // The main thread kept answering while both requests were open.
  assert.equal(result.idErrors, 0);
  assert.ok(result.ids >= 20, `only ${result.ids} installation ids were answered in 30 s`);
  assert.equal(result.after, true);
  // The program still answers WebDriver, and has not ended.
  assert.equal(await alive(app.execute('return typeof window.__TUNORA_IPC__.invoke')), 'function');
  assert.equal(app.program.done, false);
});
