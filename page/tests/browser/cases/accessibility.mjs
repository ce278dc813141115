// Accessibility: axe-core on every view, and the keyboard. Prints, after the run, the contrast
// that axe measured (report()).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { hostContext, openPage, pageRoot, service, test, waitUntil } from '../harness.mjs';

const AXE_SOURCE = readFileSync(join(pageRoot, 'node_modules/axe-core/axe.min.js'), 'utf8');

/**
 * Texts whose design colours stay although axe finds them below its contrast ratio, by a selector
 * of the text, with the design's colour pair. axe measures the colours as shown (opacity and
 * translucent layers composited), so the pair it reports may differ a little from the design's.
 * Any other text below the ratio fails.
 */
const KEPT_CONTRAST = [
  ['.product-label span', '"TUNORA": #94a3b8 on the header\'s white'],
  ['.song-genre', 'genre line: #3b82f6 on white, 9 px'],
  ['.song-title', 'song title while paused: #1e293b at opacity 0.4'],
  ['.song-artist span', 'artist line: #94a3b8 on white'],
  ['.volume-label span', '"Glasnoća": #cbd5e1 on white'],
  ['.volume-percent', 'percentage: #cbd5e1 while paused, #3b82f6 while playing'],
  ['.footer-version span', '"v4.6 PRO": #94a3b8 at opacity 0.5, 7 px'],
  ['.contact-save', '"Sačuvaj": white on #3b82f6'],
  ['.form-submit span', '"Pošalji na Odobrenje": white on #3b82f6'],
  ['.contact-skip', '"Preskoči za sad": #94a3b8 on white'],
  ['.history-empty-title', 'empty history\'s title: #94a3b8 on white'],
  ['.history-empty-hint', 'empty history\'s hint: #cbd5e1 on white'],
  ['.history-time span', 'a history entry\'s time: #94a3b8 on white'],
];
/**
 * What axe measured in this run, by text: below its ratio (kept), and what it could not judge for
 * certain; the lowest ratio seen, with its colours and scene.
 */
const measuredContrast = { kept: new Map(), unsure: new Map() };
function noteContrast(kind, node, scene) {
  const { fgColor, bgColor, contrastRatio } = node.data ?? {};
  const key = node.kept ?? node.target;
  const seen = measuredContrast[kind].get(key);
  if (contrastRatio && (!seen || contrastRatio < seen.ratio)) {
    measuredContrast[kind].set(key, { ratio: contrastRatio, colours: `${fgColor} on ${bgColor}`, scene });
  }
}

/**
 * Runs axe-core on the page as it stands (every rule of its default set) and fails on any
 * violation, colour contrast apart, where only the texts of KEPT_CONTRAST may fall short.
 */
async function assertAccessible(page, scene) {
  const { violations, unsure } = await page.evaluate(async ({ source, kept }) => {
    if (!window.axe) (0, eval)(source);
    // The card's shine layer lies over all of it: clear at rest, hidden from assistive technology,
    // but axe cannot tell the colours beneath it. It steps aside while axe looks.
    const shine = document.querySelector('.shine');
    shine?.style.setProperty('display', 'none');
    const result = await window.axe.run(document, { resultTypes: ['violations', 'incomplete'], elementRef: true });
    shine?.style.removeProperty('display');
    const nodes = (v) => v.nodes.map((n) => ({
      target: n.target.join(' '),
      html: n.html.slice(0, 120),
      kept: kept.find((css) => n.element?.matches(css)) ?? null,
      data: [...n.any, ...n.none].find((c) => c.id === 'color-contrast')?.data ?? null,
    }));
    return {
      violations: result.violations.map((v) => ({ id: v.id, help: v.help, nodes: nodes(v) })),
      unsure: result.incomplete.filter((v) => v.id === 'color-contrast').flatMap(nodes),
    };
  }, { source: AXE_SOURCE, kept: KEPT_CONTRAST.map(([css]) => css) });
  assert.deepEqual(violations.filter((v) => v.id !== 'color-contrast'), [], `${scene}: axe violations`);
  const contrast = violations.find((v) => v.id === 'color-contrast')?.nodes ?? [];
  for (const node of contrast) noteContrast('kept', node, scene);
  for (const node of unsure) noteContrast('unsure', node, scene);
  const unknown = contrast.filter((n) => !n.kept).map((n) => `${n.data?.fgColor} on ${n.data?.bgColor} (${n.data?.contrastRatio}) at ${n.target}`);
  assert.deepEqual(unknown, [], `${scene}: texts below axe's contrast ratio whose colours the design does not keep`);
}

const A11Y_DIRECTORY = [
  { id: 'a1', name: 'Alpha', streamUrl: '{base}/stream/a', apiUrl: 'http://127.0.0.1:9', apiType: 'icecast', genre: 'POP', quality: '128k MP3', country: 'Srbija', featured: true, logoUrl: '{base}/static/logo-1.svg' },
  { id: 'b2', name: 'Beta Radio', streamUrl: '{base}/stream/b', apiUrl: 'http://127.0.0.1:9', apiType: 'icecast', genre: 'ROCK', country: 'Hrvatska' },
  { id: 'c3', name: 'Gamma', streamUrl: '{base}/stream/c', genre: 'JAZZ' },
];

/** A host stand-in whose stream servers name a song, and audio that plays without sound. */
async function playableContext() {
  const ctx = await hostContext({ status: 200, body: JSON.stringify({ icestats: { source: { title: 'Ana - Prva pesma', listeners: 5 } } }) });
  await ctx.addInitScript(() => { HTMLMediaElement.prototype.play = () => Promise.resolve(); });
  return ctx;
}

test('axe: the card paused and playing, both panels, the contact popup and the proposal form', async () => {
  service.control.setDirectory({ stations: A11Y_DIRECTORY });
  const ctx = await playableContext();
  const p = await openPage({ context: ctx, requests: [], contactPopup: true });
  const { page } = p;
  try {
    await page.locator('.contact-box').waitFor();
    await page.locator('.banner-next').waitFor();
    await assertAccessible(page, 'contact popup');
    // The popup holds the focus in its address field; Escape closes it like "Preskoči za sad".
    assert.equal(await page.evaluate(() => document.activeElement.className), 'contact-input');
    await page.keyboard.press('Escape');
    await page.locator('.contact-layer').waitFor({ state: 'detached' });
    await waitUntil(async () => (await p.stationName()) === 'Alpha', 'the directory');
    await assertAccessible(page, 'card, paused');

    await page.click('.play-button');
    await page.locator('.card.is-playing').waitFor();
    await page.locator('.song-title', { hasText: 'Prva pesma' }).waitFor();
    await assertAccessible(page, 'card, playing');

    await page.click('.history-button');
    await page.locator('.history-card').waitFor();
    await assertAccessible(page, 'history');
    await page.click('.history-panel .panel-close');

    await page.click('.menu-button');
    await page.locator('.channel-panel .station-row-button').first().waitFor();
    await assertAccessible(page, 'channel list');

    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    await assertAccessible(page, 'proposal form');
    await page.click('.form-submit');
    await page.fill('[name="name"]', 'Nova');
    await page.fill('[name="streamUrl"]', '10.0.0.7:8000/pristupacnost');
    await page.fill('[name="apiUrl"]', '10.0.0.7:8000');
    await page.click('.form-submit');
    await page.locator('.form-status.is-success').waitFor();
    await assertAccessible(page, 'proposal form, sent');
  } finally {
    await ctx.close();
  }
});

test('axe: an empty history', async () => {
  const p = await openPage();
  try {
    await p.page.click('.history-button');
    await p.page.locator('.history-empty').waitFor();
    await assertAccessible(p.page, 'empty history');
  } finally {
    await p.close();
  }
});

test('keyboard: Tab order, focus ring, Space, arrows on the volume, Escape and focus return', async () => {
  service.control.setDirectory({ stations: A11Y_DIRECTORY });
  const ctx = await playableContext();
  const p = await openPage({ context: ctx, requests: [] });
  const { page } = p;
  /** The focused element: its last class, or its tag; and its accessible name. */
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body ? 'body' : `${[...el.classList].at(-1) ?? el.tagName.toLowerCase()}: ${el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent.trim()}`;
  });
  const ring = (css) => page.evaluate((sel) => {
    const style = getComputedStyle(document.querySelector(sel));
    return `${style.outlineStyle} ${style.outlineColor}`;
  }, css);
  const BLUE_RING = 'solid rgb(59, 130, 246)';
  try {
    await page.locator('.banner-next').waitFor();
    await waitUntil(async () => (await p.stationName()) === 'Alpha', 'the directory');
    // The screen's keys come with the chunk loaded after the first frame; its media session tells.
    await waitUntil(() => page.evaluate(() => window.__nowPlaying.length > 0), 'the later chunk');

    const order = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, [
      'menu-button: Popis kanala', 'history-button: Prošle pesme', 'minimize-button: Minimizuj', 'close-button: Zatvori',
      'heart-button: Omiljeno', 'previous-button: Prethodna stanica', 'play-button: Pusti', 'next-button: Sledeća stanica',
      'volume-input: Glasnoća', 'banner-prev: Prethodni baner', 'banner-link: Tunora radio', 'banner-next: Sledeći baner',
    ]);

    // The focus ring: in the card's blue for the keyboard (on the track for the unseen slider),
    // none after a press of the mouse.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'volume-input: Glasnoća');
    assert.equal(await ring('.volume-track'), BLUE_RING);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('.volume-percent').textContent(), '51%');
    assert.equal(await page.locator('.volume-input').getAttribute('aria-valuetext'), '51%');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'play-button: Pusti');
    assert.equal(await ring('.play-button'), BLUE_RING);
    await page.keyboard.press('Space');
    await page.locator('.card.is-playing').waitFor();
    assert.equal(await focused(), 'play-button: Pauziraj');
    await page.click('.next-button');
    assert.match(await ring('.next-button'), /^none /);
    assert.match(await ring('.volume-track'), /^none /);

    // Space on the card where no control has the focus plays and pauses.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    await page.locator('.card:not(.is-playing)').waitFor();
    await page.keyboard.press('Space');
    await page.locator('.card.is-playing').waitFor();

    // The channel list: Enter opens it with the focus in the search field, Tab goes round inside,
    // Space there is text, Escape closes it and the focus is back on the menu button.
    await page.focus('.menu-button');
    await page.keyboard.press('Enter');
    await page.locator('.channel-panel').waitFor();
    assert.equal(await focused(), 'search-input: Pretraži kanale');
    await page.keyboard.type('gamma ');
    assert.deepEqual(await page.locator('.station-row-name-text').allTextContents(), []);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await page.locator('.station-row-name-text').allTextContents(), ['Gamma']);
    assert.ok(await page.locator('.card.is-playing').count(), 'typing a space plays nothing');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'panel-close: Zatvori');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'add-station-opener: Dodaj stanicu');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'panel-close: Zatvori');
    await page.keyboard.press('Escape');
    await page.locator('.channel-panel').waitFor({ state: 'detached' });
    assert.equal(await focused(), 'menu-button: Popis kanala');
    assert.equal(await ring('.menu-button'), BLUE_RING);

    // Picking a row with the keyboard (the search kept) plays it and gives the focus back.
    await page.keyboard.press('Enter');
    await page.locator('.station-row-button').first().waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'is-other: 1GammaJAZZ');
    await page.keyboard.press('Space');
    await page.locator('.channel-panel').waitFor({ state: 'detached' });
    assert.equal(await p.stationName(), 'Gamma');
    assert.equal(await focused(), 'menu-button: Popis kanala');
  } finally {
    await ctx.close();
  }
});

/** The texts below axe's ratio that the design keeps, and those it could not judge: the lowest ratio of each. */
export function report() {
  for (const [kind, title] of [['kept', 'below axe\'s contrast ratio, kept'], ['unsure', 'that axe could not judge for certain']]) {
    if (!measuredContrast[kind].size) continue;
    console.log(`texts ${title} (lowest ratio measured):`);
    for (const [text, { ratio, colours, scene }] of [...measuredContrast[kind]].sort((x, y) => x[1].ratio - y[1].ratio)) {
      console.log(`     ${String(ratio).padEnd(5)} ${colours.padEnd(22)} ${text}  (${scene})`);
    }
  }
}
