// The built page itself: the entry script's size, and no bridge module requested without the host.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { BRIDGE_CHUNK, bridgeChunks, browserModeRequests, distDir, pageOrigin, test } from '../harness.mjs';

test('the entry script stays within 45 KiB', async () => {
  const [entry] = readdirSync(join(distDir, 'assets')).filter((f) => /^index-[\w-]+\.js$/.test(f));
  const size = statSync(join(distDir, 'assets', entry)).size;
  assert.ok(size <= 45 * 1024, `${entry} is ${size} bytes`);
});

test('no bridge module is ever requested without the host', async () => {
  assert.ok(bridgeChunks.some((f) => f.startsWith('core-')) && bridgeChunks.some((f) => f.startsWith('window-')), `the build has bridge chunks: ${bridgeChunks}`);
  const scripts = browserModeRequests.filter((u) => u.startsWith(pageOrigin) && u.endsWith('.js')).map((u) => u.split('/').pop());
  assert.ok(scripts.length > 0, 'the page loaded its script');
  assert.deepEqual(scripts.filter((f) => BRIDGE_CHUNK.test(f)), []);
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  for (const chunk of bridgeChunks) assert.ok(!html.includes(chunk), `${chunk} is not preloaded`);
});
