// The script bridge against a hostile page script: a script that runs after the bridge's own
// cannot read the run's token by swapping what the bridge calls, and a message too large or
// too deeply nested is refused with a text instead of stalling or ending the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from './lib/harness.mjs';

test('a later script can neither read the token nor stall the program with a message', async (t) => {
  const app = await startProgram({ wm: false });
  t.after(() => app.stop());

  const seen = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const seen = [];
    const handler = window.webkit.messageHandlers.tunora;
    const post = handler.postMessage;
    handler.postMessage = function (message) { seen.push(String(message)); return post.apply(this, arguments); };
    const stringify = JSON.stringify;
    JSON.stringify = function (value) { seen.push(stringify(value)); return stringify.apply(this, arguments); };
    Object.defineProperty(Object.prototype, 'toJSON', {
      configurable: true, value() { seen.push(String(this.token)); return this; } });
    const restore = () => { delete Object.prototype.toJSON; JSON.stringify = stringify; handler.postMessage = post; };
    window.__TUNORA_IPC__.invoke('window.title', {}).then(
      (ok) => { restore(); done({ ok, seen }); }, (err) => { restore(); done({ err, seen }); });`);
  assert.equal(seen.ok, 'Tunora', JSON.stringify(seen));
  assert.ok(seen.seen.every((text) => !/[0-9a-f]{32}/.test(text)), `the token leaked: ${JSON.stringify(seen.seen)}`);

  // Posted directly: the limits come before the token check.
  const post = (text) => app.executeAsync(`const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.tunora.postMessage(arguments[0]).then(done, (e) => done('rejected ' + e));`, [text]);
  const deep = `{"name":"echo","args":{"a":${'['.repeat(150_000)}${']'.repeat(150_000)}}}`;
  assert.deepEqual(JSON.parse(await post(deep)), { err: 'bridge message is nested deeper than 64 levels' });
  const large = `{"name":"echo","args":{"a":"${'x'.repeat(1024 * 1024)}"}}`;
  assert.deepEqual(JSON.parse(await post(large)), { err: 'bridge message is larger than 1 MiB' });
  assert.deepEqual(await app.invoke('window.title'), { ok: 'Tunora' });
});
