// A web process that ends while a stream plays, killed by a signal or gone with the session bus
// it is a client of, does not leave the window blank: the program loads its page again in a new
// web process, which starts as a fresh start would (not playing), answers, and shows the card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, run, waitUntil, freePort, sleep } from './lib/harness.mjs';
import { startIcecast } from './lib/icecast.mjs';
import { startPrivateBus } from './lib/session-bus.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds read their stations from this address.
const SERVICE_PORT = 47801;

let ice, service;

before(async () => {
  ice = await startIcecast({ name: 'Ledeni Talas' });
  service = await startService({
    port: SERVICE_PORT,
    banners: [],
    stations: [{
      id: 31, name: 'Ledeni Talas', streamUrl: ice.mountUrl('live'), apiUrl: ice.url, apiType: 'icecast',
      genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 7, country: 'Srbija',
    }],
  });
});

after(async () => {
  await service?.close();
  await ice?.stop();
});

/** The PIDs of the web processes among the descendants of `pid`. */
async function webProcesses(pid) {
  const r = await run('ps', ['-e', '-o', 'pid=,ppid=,comm=']);
  const rows = r.stdout.trim().split('\n').map((l) => l.trim().split(/\s+/));
  const family = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of rows) {
      if (family.has(Number(parent)) && !family.has(Number(child))) { family.add(Number(child)); grew = true; }
    }
  }
  return rows.filter(([child, , comm]) => family.has(Number(child)) && comm.startsWith('WebKitWebProces'))
    .map(([child]) => Number(child));
}

/**
 * A WebDriver session ends with the web process it drove: a new WebKitWebDriver, on the same
 * inspector server, opens a new session on the program's view (the old driver is ended).
 */
async function reconnect(app) {
  const target = app.driverChild.proc.spawnargs.find((a) => a.startsWith('--target='));
  await app.driverChild.kill();
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, target], { stdio: 'ignore' });
  const exited = new Promise((res) => proc.on('exit', res));
  app.driverChild = {
    proc: { spawnargs: proc.spawnargs },
    async kill() {
      proc.kill('SIGTERM');
      if (!(await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]))) proc.kill('SIGKILL');
    },
  };
  app.driver.base = `http://127.0.0.1:${port}`;
  app.driver.session = await waitUntil(async () => {
    const res = await fetch(`${app.driver.base}/session`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: { pageLoadStrategy: 'none' } } }),
    });
    return res.ok && (await res.json()).value.sessionId;
  }, 30000, 'a new WebDriver session');
}

/** Plays the station, ends the web process with `end(pid)`, and checks the page comes back. */
async function loseTheWebProcessWhilePlaying(t, { env = {}, end }) {
  const app = await startProgram({ loaded: 'interactive', banners: 'none', env });
  t.after(() => app.stop());
  const playing = () => app.execute(`return document.querySelector('.card').classList.contains('is-playing')`);
  await app.click('.play-button');
  await waitUntil(playing, 15000, 'the station to play');
  const [lost] = await webProcesses(app.pid);
  assert.ok(lost, 'no web process found');

  await end(lost);
  await waitUntil(async () => {
    const now = await webProcesses(app.pid);
    return now.length > 0 && !now.includes(lost);
  }, 20000, 'a new web process');
  await reconnect(app);
  await waitUntil(() => app.execute(`return document.readyState === 'complete' && !!document.querySelector('.play-button')`),
    20000, 'the page to come back');
  assert.equal(app.program.done, false);
  assert.equal(await playing(), false);
  assert.equal(await app.execute('return location.href'), 'tunora://localhost/');
  assert.deepEqual(await app.invoke('window.title'), { ok: 'Tunora' });
  // Not blank: the view's picture holds the card's many colours, not one.
  const shot = await app.screenshot(join(mkdtempSync(join(tmpdir(), 'tunora-shot-')), 'back.png'));
  const colours = await run('identify', ['-format', '%k', shot]);
  assert.ok(Number(colours.stdout) > 50, `the window shows ${colours.stdout} colours`);
  // Once back, the station plays again at the user's word, once the page has its station and its
  // contact popup (which covers the window on every start) has come and been skipped.
  await app.execute(`
    const skip = () => {
      const button = document.querySelector('.contact-skip');
      if (button) { button.click(); window.__skipped = true; }
    };
    new MutationObserver(skip).observe(document.body, { childList: true, subtree: true });
    skip();`);
  await waitUntil(() => app.execute(`return document.body.textContent.includes('Ledeni Talas')
    && window.__skipped === true && !document.querySelector('.contact-layer')`), 20000,
  'the station on the card and the popup skipped');
  await app.click('.play-button');
  await waitUntil(playing, 15000, 'the station to play again');
}

test('a web process killed by a signal while a stream plays: the page comes back', async (t) => {
  await loseTheWebProcessWhilePlaying(t, { end: (pid) => process.kill(pid, 'SIGKILL') });
});

test('a web process gone with the session bus while a stream plays: the page comes back', async (t) => {
  const bus = await startPrivateBus();
  t.after(() => bus.stop());
  await loseTheWebProcessWhilePlaying(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus.address }, end: () => bus.stop() });
});

test('a web process that keeps ending: three reloads within the minute, then one line and no more', async (t) => {
  const app = await startProgram({ banners: 'none' });
  t.after(() => app.stop());
  const GAVE_UP = /^the web process of window main ended 4 times within a minute.*not loaded again$/m;
  for (let round = 1; round <= 4; round++) {
    // Each web process is ended once its page has loaded (a web process ended while it starts up
    // takes the toolkit's launcher down with it: a fault of its own, not this one).
    if (round > 1) {
      await reconnect(app);
      await waitUntil(() => app.execute(`return location.href !== 'about:blank' && document.readyState === 'complete'`),
        20000, `the page of reload ${round - 1}`);
    }
    const [lost] = await webProcesses(app.pid);
    assert.ok(lost, `no web process in round ${round}`);
    process.kill(lost, 'SIGKILL');
    if (round === 4) break;
    await waitUntil(async () => {
      const now = await webProcesses(app.pid);
      return now.length > 0 && !now.includes(lost);
    }, 20000, `the web process of reload ${round}`);
  }
  await app.waitForOutput(GAVE_UP, 20000);
  assert.equal(app.output().match(new RegExp(GAVE_UP.source, 'gm')).length, 1);
  assert.deepEqual(await webProcesses(app.pid), []);
  assert.equal(app.program.done, false);
});
