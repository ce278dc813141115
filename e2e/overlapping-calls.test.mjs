// Slow host calls that overlap: two proxy_http requests to a server that answers only after 16 s,
// the second started 14 s after the first, once while the page asks for its installation id every
// half second and once with no other call in between. Both must settle and the program must live
// on after delivering them: a reply is delivered on the main loop long after the page's message
// arrived, and whatever it kept of that message is released there.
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
  // The page's own layout does not matter here: no wait for it to settle.
  const app = await startProgram({ wm: false, settle: false });
  t.after(() => app.stop());
  // The calls take 30 s: WebDriver's asynchronous scripts may run that long.
  await app.driver.cmd('POST', '/timeouts', { script: 120000 });

  // Settles when the program ends, so that a crash fails the test at once with its signal.
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the program ended (code ${code}, signal ${signal})\n${app.output().slice(-3000)}`);
  });
  ended.catch(() => {});  // stop() ends it too, after the test
  const alive = (promise) => Promise.race([promise, ended]);

  // With calls every half second, and with none at all in between (where the page's messages
  // stop for longer than the calls take, and WebKit lets go of what it made for them).
  for (const [label, tickMs] of [['with calls in between', 500], ['with nothing in between', 0]]) {
    await t.test(label, async () => {
      const arrivedBefore = server.arrivals.length;
      const result = await alive(app.executeAsync(`
        const done = arguments[arguments.length - 1];
        const [base, secondAfter, tickMs] = arguments;
        const ipc = window.__TUNORA_IPC__;
        const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
        let ids = 0, idErrors = 0;
        const ticker = tickMs > 0 && setInterval(() => {
          ipc.invoke('get_installation_id', {}).then(() => ids++, () => idErrors++);
        }, tickMs);
        const first = settle(ipc.invoke('proxy_http', { url: base + '/first' }));
        // The gap itself is the point: the second call starts while the first is still open.
        const second = new Promise((r) => setTimeout(r, secondAfter))
          .then(() => settle(ipc.invoke('proxy_http', { url: base + '/second' })));
        Promise.all([first, second]).then(async (calls) => {
          clearInterval(ticker);
          // One more round trip: the host's main loop has gone past both deliveries.
          const after = await settle(ipc.invoke('get_installation_id', {}));
          done({ calls, ids, idErrors, after: 'ok' in after });
        });`, [server.base, SECOND_CALL_AFTER_MS, tickMs]));

      assert.deepEqual(result.calls, [
        { ok: { status: 200, body: '{"path":"/first"}' } },
        { ok: { status: 200, body: '{"path":"/second"}' } },
      ]);
      // The calls did overlap: the second request reached the server while the first was open.
      const [first, second] = server.arrivals.slice(arrivedBefore);
      assert.equal(server.arrivals.length, arrivedBefore + 2);
      assert.ok(second - first > 0 && second - first < ANSWER_AFTER_MS,
        `the second request came ${second - first} ms after the first`);
      // The main thread kept answering while both requests were open.
      assert.equal(result.idErrors, 0);
      if (tickMs > 0) assert.ok(result.ids >= 20, `only ${result.ids} installation ids were answered in 30 s`);
      assert.equal(result.after, true);
      // The program still answers WebDriver, and has not ended.
      assert.equal(await alive(app.execute('return typeof window.__TUNORA_IPC__.invoke')), 'function');
      assert.equal(app.program.done, false);
    });
  }
});
