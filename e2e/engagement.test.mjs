// The banners, the contact popup and the station proposal panel in the real program, against the
// local service API: the strip rotates and steps, a banner press reaches the user's browser (a
// stand-in default browser records it), the contact popup comes 1.5 s after the first start and
// never after a saved address, and a proposal typed through the channel list's opener reaches the
// service byte for byte. Screenshots of the window as the desktop shows it (compositor on) are
// kept in artifacts/screenshots/ beside the others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startProgram, startDisplay, standInBrowser, repoRoot, waitUntil, sleep } from './lib/harness.mjs';
import { startService } from '../tools/service/server.mjs';

// Test builds talk to the service at this address.
const SERVICE_PORT = 47801;
const SHOTS = join(repoRoot, 'artifacts', 'screenshots');
const env = {
  GST_REGISTRY_1_0: join(tmpdir(), 'tunora-e2e-gst-registry.bin'),
  // Nothing here plays; should a built-in stream be asked for, it meets a closed local port.
  http_proxy: 'http://127.0.0.1:9',
  https_proxy: 'http://127.0.0.1:9',
  no_proxy: '127.0.0.1,localhost',
};
const BANNERS = [
  { imageUrl: '{base}/static/banner-jedan.svg', linkUrl: 'https://reklame.tunora.test/jedan?izvor=baner', alt: 'Prvi baner' },
  { imageUrl: '{base}/static/banner-dva.svg', linkUrl: 'https://reklame.tunora.test/dva', title: 'Drugi baner' },
  { imageUrl: '{base}/static/banner-tri.svg', title: 'Treći baner' },
];

let service, screen;
const home = mkdtempSync(join(tmpdir(), 'tunora-home-'));
const browser = standInBrowser(home);

before(async () => {
  // Another run's service may still hold the port for a moment.
  service = await waitUntil(() => startService({
    port: SERVICE_PORT,
    dataFile: join(home, 'service-data.json'),
    stations: [{ id: 21, name: 'Radio Baner', streamUrl: 'http://127.0.0.1:9/stream', apiUrl: 'http://127.0.0.1:9', apiType: 'icecast', genre: 'POP', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 5 }],
    banners: BANNERS,
  }).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    return null;
  }), 60000, `port ${SERVICE_PORT}`, 500);
  screen = await startDisplay({ wm: true, compositor: true });
});

after(async () => {
  await screen?.stop();
  await service?.close();
});

/** Page helpers over one program run. */
function helpers(app) {
  const js = (body, ...args) => app.execute(body, args);
  return {
    js,
    count: (css) => js(`return document.querySelectorAll(arguments[0]).length`, css),
    text: (css) => js(`return document.querySelector(arguments[0])?.textContent ?? null`, css),
    shownBanner: () => js(`return document.querySelector('.banner-image')?.getAttribute('src') ?? null`),
    /**
     * The page and the window as the desktop shows it, once `probe` looks the same in both.
     * `transient`: the probe leaves by itself within seconds; no wait for transitions, and a probe
     * already gone leaves no picture instead of failing the test.
     */
    async shot(name, probe, { rest = null, transient = false } = {}) {
      // The web view's pointer rests where its last click left it: a press on an element that
      // does nothing (`rest`) takes the hover look off a button. The desktop's pointer goes away.
      if (rest) await app.click(rest);
      await app.x('xdotool', 'mousemove', '--sync', '1270', '790');
      // The status box stands above the fields; the submit button at the foot has scrolled it away.
      await js(`document.querySelector('.submission-scroll')?.scrollTo(0, 0)`);
      if (!transient) await app.animationsDone();
      const caught = await app.sceneShot(join(SHOTS, `${name}.png`), join(SHOTS, `${name}.page.png`), probe).catch((e) => {
        if (!transient) throw e;
        console.error(`${name}: ${e.message}`);
        return true;
      });
      if (!caught) console.error(`${name}: the desktop's copy of the window never caught up with the page`);
    },
  };
}

test('first start: the contact popup, the banners, a proposal', async (t) => {
  const app = await startProgram({ display: screen, home, env, contactPopup: 'keep' });
  t.after(() => app.stop());
  const page = helpers(app);

  await t.test('the contact popup comes 1.5 s after start; a saved address reaches the service once', async () => {
    await waitUntil(() => page.count('.contact-layer'), 15000, 'the contact popup');
    // The page mounts after its navigation starts, so the popup cannot be there before 1.5 s.
    assert.ok(await page.js(`return performance.now()`) >= 1500);
    assert.equal(await page.text('.contact-title'), 'Ostani u kontaktu');
    await app.click('.contact-input');
    await page.shot('contact-popup', '.contact-box');

    // An address without "@" sends nothing and leaves the popup as it was.
    await app.sendKeys('.contact-input', 'ana.primer.rs');
    await app.click('.contact-save');
    // The pause is the point: nothing may be sent during it.
    await sleep(800);
    assert.equal(service.requestsTo('/api/license/contact', 'POST').length, 0);
    assert.equal(await page.count('.contact-layer'), 1);

    await page.js(`const i = document.querySelector('.contact-input'); i.value = ''; i.dispatchEvent(new Event('input', { bubbles: true }));`);
    await app.sendKeys('.contact-input', '  ana@primer.rs  \uE007'); // Enter saves
    await waitUntil(async () => (await page.count('.contact-layer')) === 0, 10000, 'the popup to close');
    const [track] = service.requestsTo('/api/track', 'POST');
    const { installationId } = JSON.parse(track.body);
    const contacts = service.requestsTo('/api/license/contact', 'POST');
    assert.deepEqual(contacts.map((r) => r.body), [`{"installationId":"${installationId}","email":"ana@primer.rs"}`]);
    assert.equal(await page.js(`return localStorage.getItem('emailProvided')`), 'true');
  });

  await t.test('the banners rotate every 10 s; a press on next holds the next banner a full 10 s', async () => {
    await waitUntil(() => page.count('.banner-strip'), 10000, 'the banner strip');
    assert.equal(await page.count('.banner-step'), 2);
    const base = service.url;
    const order = BANNERS.map((b) => b.imageUrl.replace('{base}', base));
    // Two rotation steps, 10 s apart.
    const changes = [];
    let last = await page.shownBanner();
    while (changes.length < 2) {
      await waitUntil(async () => (await page.shownBanner()) !== last, 15000, 'the rotation', 50);
      const now = await page.shownBanner();
      assert.equal(order.indexOf(now), (order.indexOf(last) + 1) % 3, 'the next banner in the service order');
      changes.push(Date.now());
      last = now;
    }
    const period = changes[1] - changes[0];
    assert.ok(period > 9000 && period < 11500, `rotation period ${period} ms`);

    // Next, pressed 3 s after a rotation step: the banner chosen stays 10 s, not 7. The pause is
    // the point: it puts the press in the middle of a rotation period.
    await sleep(3000);
    await app.click('.banner-next');
    const pressed = Date.now();
    const chosen = await page.shownBanner();
    assert.equal(order.indexOf(chosen), (order.indexOf(last) + 1) % 3);
    await waitUntil(async () => (await page.shownBanner()) !== chosen, 15000, 'the next rotation step', 50);
    const held = Date.now() - pressed;
    assert.ok(held > 9000 && held < 11500, `held ${held} ms`);
  });

  await t.test('a banner press opens its link in the browser and leaves the card as it was', async () => {
    // Step to the first banner, then press it (a step holds it for 10 s).
    const first = BANNERS[0].imageUrl.replace('{base}', service.url);
    const showFirst = async () => { while ((await page.shownBanner()) !== first) await app.click('.banner-next'); };
    await showFirst();
    await page.shot('banner-strip', '.banner-image', { rest: '.footer-maker' });
    await showFirst();
    await app.click('.banner-image');
    await waitUntil(() => browser.opened().length >= 1, 10000, 'the browser to be asked');
    assert.deepEqual(browser.opened(), ['https://reklame.tunora.test/jedan?izvor=baner']);
    assert.equal(await page.js(`return location.href`), 'tunora://localhost/');
    assert.equal(await page.text('.station-name-text'), 'Radio Baner');
    assert.equal(await page.count('.banner-strip'), 1);
    // The third banner has no link: a press asks for nothing.
    await app.click('.banner-prev');
    await app.click('.banner-image');
    // The pause is the point: the browser must not be asked during it.
    await sleep(1000);
    assert.equal(browser.opened().length, 1);
  });

  await t.test('a proposal through "Dodaj stanicu": Centova without a user name sends nothing; then byte for byte', async () => {
    await app.click('.menu-button');
    await waitUntil(() => page.count('.add-station-opener'), 5000, 'the opener');
    assert.equal(await page.text('.add-station-opener'), 'Dodaj stanicu');
    await app.click('.add-station-opener');
    await waitUntil(() => page.count('.submission-panel'), 5000, 'the proposal panel');
    assert.equal(await page.count('.channel-panel'), 0);
    await page.shot('submission-empty', '.form-submit');

    const typeInto = async (name, text) => app.sendKeys(`.submission-form [name="${name}"]`, text);
    const choose = (value) => page.js(`const s = document.querySelector('.submission-form select');
      s.value = arguments[0]; s.dispatchEvent(new Event('change', { bubbles: true }));`, value);
    const submits = () => service.requestsTo('/api/stations/submit', 'POST');

    await typeInto('name', 'Čarobni Talas');
    await typeInto('streamUrl', ' 127.0.0.1:9100/uživo ');
    await typeInto('apiUrl', 'HTTP://127.0.0.1:9100');
    await choose('centova');
    assert.equal(await page.text('label[for="station-username"]'), 'Username *(Centova Cast)');
    await app.click('.form-submit');
    // The pause is the point: nothing may be sent nor shown during it.
    await sleep(1500);
    assert.equal(submits().length, 0);
    assert.equal(await page.count('.form-status'), 0);

    await typeInto('username', 'čarobni');
    await typeInto('genre', 'Džez');
    await typeInto('quality', '320k');
    // The accent and listener fields hold start values; a user adds to them as typed.
    await typeInto('listeners', '7');
    const sent = Date.now();
    await app.click('.form-submit');
    await waitUntil(() => page.count('.form-status.is-success'), 10000, 'the success box');
    const shownAt = Date.now();
    const [request] = submits();
    const { createdAt } = JSON.parse(request.body);
    assert.ok(Math.abs(createdAt - sent) < 5000, `createdAt ${createdAt}`);
    assert.equal(request.body, '{"name":"Čarobni Talas","streamUrl":"http://127.0.0.1:9100/uživo","apiUrl":"HTTP://127.0.0.1:9100",' +
      `"apiType":"centova","username":"čarobni","genre":"Džez","quality":"320k","accent":"rgba(59, 130, 246, 0.4)","listeners":"07","createdAt":${createdAt}}`);
    assert.equal(request.headers['content-type'], 'application/json');
    assert.equal(await page.text('.form-status'), 'Stanica je poslata na pregled');
    const values = await page.js(`return [...document.querySelectorAll('.form-control')].map((c) => c.value)`);
    assert.deepEqual(values, ['', '', '', 'shoutcast', '', '', '', 'rgba(59, 130, 246, 0.4)', '0']);
    await waitUntil(async () => (await page.count('.form-status')) === 0, 8000, 'the success box to leave');
    const shown = Date.now() - shownAt;
    assert.ok(shown > 1500 && shown < 5000, `success box shown ${shown} ms`);

    // Another proposal for the picture (its box stays 3 s only, so the desktop's copy may lag).
    await typeInto('name', 'Drugi Talas');
    await typeInto('streamUrl', '127.0.0.1:9200/drugi');
    await typeInto('apiUrl', '127.0.0.1:9200');
    await app.click('.form-submit');
    await waitUntil(() => page.count('.form-status.is-success'), 10000, 'the second success box');
    await page.shot('submission-success', '.form-status', { transient: true });
    await waitUntil(async () => (await page.count('.form-status')) === 0, 8000, 'the success box to leave');

    // The same stream again: the service refuses it with its message; the input stays.
    await typeInto('name', 'Drugi Talas');
    await typeInto('streamUrl', '127.0.0.1:9200/drugi');
    await typeInto('apiUrl', '127.0.0.1:9200');
    await app.click('.form-submit');
    await waitUntil(() => page.count('.form-status.is-error'), 10000, 'the refusal');
    assert.equal(await page.text('.form-status'), 'Stanica sa ovim stream URL-om već postoji');
    assert.equal(await page.js(`return document.querySelector('[name="name"]').value`), 'Drugi Talas');
    await page.shot('submission-refused', '.form-status');

    // An answer that is not JSON: the connection message.
    service.control.fail('submit', 'not-json');
    t.after(() => service.control.fail('submit', null));
    await app.click('.form-submit');
    await waitUntil(async () => (await page.text('.form-status')) === 'Greška pri povezivanju sa serverom. Pokušajte ponovo.', 10000, 'the connection error');
    await page.shot('submission-failed', '.form-status');
    assert.equal(submits().length, 4);
  });
});

test('after a saved address the popup never shows again', async (t) => {
  const app = await startProgram({ display: screen, home, env, contactPopup: 'keep' });
  t.after(() => app.stop());
  const page = helpers(app);
  await waitUntil(() => page.count('.banner-strip'), 15000, 'the banner strip');
  await waitUntil(async () => (await page.js(`return performance.now()`)) > 4000, 10000, '4 s after start');
  assert.equal(await page.count('.contact-layer'), 0);
  assert.equal(service.requestsTo('/api/license/contact', 'POST').length, 1);
});
