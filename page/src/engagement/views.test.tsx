import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SubmitOutcome } from './requests';
import { settle } from '../testing/core-fakes';
import { deferred, testEngagement } from '../testing/engagement-fakes';
import { createFakeModel } from '../testing/fake-model';
import { click, colour, mount, type, type Mounted } from '../testing/mount';
import type { Banner } from '../types';
import { createViewState } from '../view-state';
import { PlayerScreen } from '../screen';
import { START_FORM } from './submission';

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

/** The screen with its engagement features on fake timers; `over` replaces service calls. */
async function screen(over: Parameters<typeof testEngagement>[1] = {}) {
  vi.useFakeTimers();
  const model = createFakeModel();
  const t = testEngagement(model.banners, over);
  const m = (mounted = await mount(model, createViewState(), t.engagement));
  const tick = (ms: number) => m.update(async () => { vi.advanceTimersByTime(ms); await settle(); });
  return { ...t, m, tick };
}

const b = (n: number, more: Partial<Banner> = {}): Banner => ({ imageUrl: `https://cdn.test/b${n}.png`, linkUrl: `https://ads.test/${n}`, ...more });

describe('banner strip', () => {
  it('one banner: the strip without buttons; none: no strip', async () => {
    const s = await screen({ fetchBanners: async () => [b(1)] });
    await s.tick(0);
    expect(s.m.$$('.banner-strip')).toHaveLength(1);
    expect(s.m.$$('.banner-step')).toHaveLength(0);
    expect(s.m.$('.banner-image').getAttribute('src')).toBe('https://cdn.test/b1.png');
    await s.m.update(() => { s.m.model.banners.value = []; });
    expect(s.m.$$('.banner-strip')).toHaveLength(0);
  });

  it('several: labelled buttons that step and wrap, and the rotation', async () => {
    const s = await screen({ fetchBanners: async () => [b(1), b(2)] });
    await s.tick(0);
    const shown = () => s.m.$('.banner-link').getAttribute('href');
    expect(s.m.$$('.banner-step').map((e) => e.getAttribute('aria-label'))).toEqual(['Prethodni baner', 'Sledeći baner']);
    await click(s.m.$('.banner-prev'));
    expect(shown()).toBe('https://ads.test/2');
    await click(s.m.$('.banner-next'));
    expect(shown()).toBe('https://ads.test/1');
    await s.tick(10_000);
    expect(shown()).toBe('https://ads.test/2');
  });

  it.each<[string, Partial<Banner>, { href: string; src: string | null; alt?: string; title?: string | null }]>([
    ['alt and title', { alt: 'Popust', title: 'Akcija' }, { href: 'https://ads.test/1', src: 'https://cdn.test/b1.png', alt: 'Popust', title: 'Akcija' }],
    ['title alone', { title: 'Akcija' }, { href: 'https://ads.test/1', src: 'https://cdn.test/b1.png', alt: 'Akcija', title: 'Akcija' }],
    ['empty alt, no title', { alt: '' }, { href: 'https://ads.test/1', src: 'https://cdn.test/b1.png', alt: 'Banner', title: null }],
    ['no link', { linkUrl: undefined }, { href: '#', src: 'https://cdn.test/b1.png' }],
    ['an empty link', { linkUrl: '' }, { href: '#', src: 'https://cdn.test/b1.png' }],
    ['a script link', { linkUrl: 'javascript:alert(1)' }, { href: '#', src: 'https://cdn.test/b1.png' }],
    ['a file link', { linkUrl: 'file:///etc/passwd' }, { href: '#', src: 'https://cdn.test/b1.png' }],
    ['a plain http link and image', { linkUrl: 'http://ads.test/x', imageUrl: 'http://cdn.test/x.png' }, { href: 'http://ads.test/x', src: 'http://cdn.test/x.png' }],
    ['a data image', { imageUrl: 'data:image/svg+xml,<svg/>' }, { href: 'https://ads.test/1', src: null }],
    ['a relative image', { imageUrl: '/b.png' }, { href: 'https://ads.test/1', src: null }],
  ])('a banner with %s', async (_, more, want) => {
    const s = await screen({ fetchBanners: async () => [b(1, more)] });
    await s.tick(0);
    const link = s.m.$<HTMLAnchorElement>('.banner-link');
    expect([link.getAttribute('href'), link.target, link.rel]).toEqual([want.href, '_blank', 'noopener noreferrer']);
    const img = s.m.$$<HTMLImageElement>('.banner-image')[0];
    expect(img?.getAttribute('src') ?? null).toBe(want.src);
    if (want.alt !== undefined) expect(img.alt).toBe(want.alt);
    if (want.title !== undefined) expect(img.getAttribute('title')).toBe(want.title);
  });

  it('the strip\'s look', async () => {
    const s = await screen({ fetchBanners: async () => [b(1), b(2)] });
    await s.tick(0);
    const strip = getComputedStyle(s.m.$('.banner-strip'));
    expect([strip.height, strip.paddingTop, strip.paddingLeft, strip.borderBottomLeftRadius]).toEqual(['96px', '10px', '12px', '48px']);
    expect(colour(s.m.$('.banner-strip'), 'background-color')).toMatch(/#ffffffd9|rgba\(255, 255, 255, 0\.85/);
    expect(getComputedStyle(s.m.$('.banner-prev')).left).toBe('8px');
    expect(getComputedStyle(s.m.$('.banner-next')).right).toBe('8px');
  });
});

it('features handed to the screen after its first frame start then, and stop when it goes', async () => {
  vi.useFakeTimers();
  const model = createFakeModel();
  const t = testEngagement(model.banners, { fetchBanners: async () => [b(1)] });
  const m = (mounted = await mount(model));
  const tick = (ms: number) => m.update(async () => { vi.advanceTimersByTime(ms); await settle(); });
  await tick(5000);
  expect(t.fetchBanners).not.toHaveBeenCalled();
  await m.update(() => render(<PlayerScreen model={model} view={m.view} engagement={t.engagement} />, m.root));
  await tick(1499);
  expect([t.fetchBanners.mock.calls.length, m.$$('.banner-strip').length, m.$$('.contact-layer').length]).toEqual([1, 1, 0]);
  await tick(1);
  expect(m.$$('.contact-layer')).toHaveLength(1);
  m.unmount();
  mounted = undefined;
  await tick(300_000);
  expect(t.fetchBanners).toHaveBeenCalledTimes(1);
});

describe('contact popup', () => {
  it('appears 1500 ms after mount with its texts; skip and backdrop close it for the run', async () => {
    const s = await screen();
    await s.tick(1499);
    expect(s.m.$$('.contact-layer')).toHaveLength(0);
    await s.tick(1);
    expect(s.m.$('.contact-title').textContent).toBe('Ostani u kontaktu');
    expect(s.m.$('.contact-text').textContent).toMatch(/ Nije obavezno\.$/);
    expect(s.m.$<HTMLInputElement>('.contact-input').placeholder).toMatch(/^[a-z.]+@[a-z.]+$/);
    expect(s.m.$('.contact-save').textContent).toBe('Sačuvaj');
    expect(getComputedStyle(s.m.$('.contact-layer')).zIndex).toBe('60');
    await click(s.m.$('.contact-skip'));
    expect(s.m.$$('.contact-layer')).toHaveLength(0);
    await s.tick(60_000);
    expect(s.m.$$('.contact-layer')).toHaveLength(0);

    const again = await screen();
    await again.tick(1500);
    await click(again.m.$('.contact-backdrop'));
    expect(again.m.$$('.contact-layer')).toHaveLength(0);
  });

  it('Enter saves; the button reads "Čuvanje…" and is disabled while the request runs', async () => {
    const answer = deferred<boolean>();
    const s = await screen({ sendContactEmail: () => answer.promise });
    await s.tick(1500);
    await type(s.m.$<HTMLInputElement>('.contact-input'), ' ana@primer.rs ');
    await s.m.update(() => {
      s.m.$('.contact-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(s.sendContactEmail).toHaveBeenCalledWith('ana@primer.rs');
    const save = s.m.$<HTMLButtonElement>('.contact-save');
    expect([save.textContent, save.disabled, getComputedStyle(save).opacity]).toEqual(['Čuvanje…', true, '0.5']);
    await s.m.update(async () => { answer.resolve(true); await settle(); });
    expect(s.m.$$('.contact-layer')).toHaveLength(0);
    expect(s.storage.items.emailProvided).toBe('true');
  });
});

describe('station proposal panel', () => {
  /** Opens the panel the way a user does: the channel list, then its opener. */
  async function open(s: Awaited<ReturnType<typeof screen>>) {
    await click(s.m.$('.menu-button'));
    await click(s.m.$('.add-station-opener'));
    expect(s.m.$$('.channel-panel')).toHaveLength(0);
    await vi.waitFor(() => s.m.$('.submission-panel'));
    await s.m.update(() => {});
  }
  const field = (s: Awaited<ReturnType<typeof screen>>, name: string) => s.m.$<HTMLInputElement>(`[name="${name}"]`);
  const fill = async (s: Awaited<ReturnType<typeof screen>>, values: Record<string, string>) => {
    for (const [name, value] of Object.entries(values)) {
      await type(field(s, name), value, name === 'apiType' ? 'change' : 'input');
    }
  };
  const submit = (s: Awaited<ReturnType<typeof screen>>) =>
    s.m.update(async () => { s.m.$<HTMLFormElement>('.submission-form').dispatchEvent(new Event('submit', { cancelable: true })); await settle(); });
  const statusBox = (s: Awaited<ReturnType<typeof screen>>) => {
    const box = s.m.$$('.form-status')[0];
    return box ? [box.className, box.textContent] : null;
  };

  it('the opener closes the list and opens the panel with every field, label and placeholder', async () => {
    const s = await screen();
    await open(s);
    expect(s.m.$('.submission-panel .panel-title').textContent).toBe('Dodaj Stanicu');
    expect(getComputedStyle(s.m.$('.submission-panel')).width).toBe('384px');
    const fields = s.m.$$<HTMLInputElement>('.form-control').map((c) => [
      c.name, s.m.$(`label[for="${c.id}"]`).textContent, c.getAttribute('placeholder'), c.required, c.value,
    ]);
    expect(fields).toEqual([
      ['name', 'Naziv Stanice *', 'Coding Lo-Fi', true, ''],
      ['streamUrl', 'Stream URL *', 'http://server:8000/stream ili 192.168.1.100:8000/stream', true, ''],
      ['apiUrl', 'API URL *', 'http://server:8000 ili 192.168.1.100:8000', true, ''],
      ['apiType', 'API Type *', null, true, 'shoutcast'],
      ['username', 'Username (Opciono - samo za Centova Cast)', 'mojradio', false, ''],
      ['genre', 'Žanr', 'FOKUS', false, ''],
      ['quality', 'Kvalitet', 'Lossless', false, ''],
      ['accent', 'Accent Boja (RGBA)', 'rgba(59, 130, 246, 0.4)', false, 'rgba(59, 130, 246, 0.4)'],
      ['listeners', 'Početni Broj Slušalaca', '0', false, '0'],
    ]);
    expect([field(s, 'streamUrl').inputMode, field(s, 'apiUrl').inputMode]).toEqual(['url', 'url']);
    expect([...s.m.$$<HTMLOptionElement>('select option')].map((o) => [o.value, o.textContent])).toEqual([
      ['shoutcast', 'Shoutcast'], ['icecast', 'Icecast'], ['centova', 'Centova Cast'],
    ]);
    expect(s.m.$('.form-submit').textContent).toBe('Pošalji na Odobrenje');
    expect(s.m.$<HTMLButtonElement>('.form-submit').type).toBe('submit');
    expect(statusBox(s)).toBeNull();
  });

  it('Centova Cast makes the user name required at once', async () => {
    const s = await screen();
    await open(s);
    await fill(s, { name: 'A', streamUrl: 'b', apiUrl: 'c' });
    expect(s.m.$<HTMLFormElement>('.submission-form').checkValidity()).toBe(true);
    await fill(s, { apiType: 'centova' });
    expect(s.m.$('label[for="station-username"]').textContent).toBe('Username *(Centova Cast)');
    expect(field(s, 'username').required).toBe(true);
    expect(s.m.$<HTMLFormElement>('.submission-form').checkValidity()).toBe(false);
  });

  it('sends the record with its addresses completed, one request per press; success resets the form and leaves after 3 s', async () => {
    const answer = deferred<SubmitOutcome>();
    const s = await screen({ submitStation: () => answer.promise });
    await open(s);
    const typed = { name: ' Moj Radio ', streamUrl: ' 192.168.1.100:8000/stream ', apiUrl: 'HTTPS://Radio.test:8000', genre: 'jazz', quality: '', accent: 'plava', listeners: 'mnogo' };
    await fill(s, typed);
    await submit(s);
    await submit(s);
    expect(s.submitStation).toHaveBeenCalledTimes(2);
    expect(s.submitStation.mock.calls[0][0]).toEqual({
      ...typed, streamUrl: 'http://192.168.1.100:8000/stream', apiUrl: 'HTTPS://Radio.test:8000', apiType: 'shoutcast', username: '', createdAt: Date.now(),
    });
    expect(statusBox(s)).toBeNull();
    await s.m.update(async () => { answer.resolve({ outcome: 'accepted' }); await settle(); });
    expect(statusBox(s)).toEqual(['form-status is-success', 'Stanica je poslata na odobrenje!']);
    expect(colour(s.m.$('.form-status'))).toMatch(/#15803d|rgb\(21, 128, 61\)/);
    expect(Object.fromEntries(s.m.$$<HTMLInputElement>('.form-control').map((c) => [c.name, c.value]))).toEqual(START_FORM);
    await s.tick(2999);
    expect(statusBox(s)).not.toBeNull();
    await s.tick(1);
    expect(statusBox(s)).toBeNull();
  });

  it.each<[string, SubmitOutcome | 'missing', string[]]>([
    ['accepted with a message', { outcome: 'accepted', message: 'Hvala!' }, ['form-status is-success', 'Hvala!']],
    ['refused with a message', { outcome: 'refused', message: 'Već postoji' }, ['form-status is-error', 'Već postoji']],
    ['refused without one', { outcome: 'refused', message: '' }, ['form-status is-error', 'Greška pri slanju stanice. Pokušajte ponovo.']],
    ['failed', { outcome: 'failed' }, ['form-status is-error', 'Greška pri povezivanju sa serverom. Pokušajte ponovo.']],
    ['a required field empty', 'missing', ['form-status is-error', 'Molimo popunite sva obavezna polja (Name, Stream URL, API URL)']],
  ])('%s', async (_, outcome, box) => {
    const s = await screen({ submitStation: async () => outcome as SubmitOutcome });
    await open(s);
    await fill(s, { name: 'Moj Radio', streamUrl: outcome === 'missing' ? '' : 'a', apiUrl: 'b' });
    await submit(s);
    expect(statusBox(s)).toEqual(box);
    expect(s.submitStation).toHaveBeenCalledTimes(outcome === 'missing' ? 0 : 1);
    if (box[0].endsWith('error')) {
      expect(field(s, 'name').value).toBe('Moj Radio');
      await s.tick(10_000);
      expect(statusBox(s)).toEqual(box);
    }
  });

  it('the record and the status outlive the panel', async () => {
    const s = await screen({ submitStation: async () => ({ outcome: 'refused' }) });
    await open(s);
    await fill(s, { name: 'Moj Radio', streamUrl: 'a', apiUrl: 'b', apiType: 'icecast' });
    await submit(s);
    await click(s.m.$('.submission-panel .panel-close'));
    expect(s.m.$$('.submission-panel')).toHaveLength(0);
    await open(s);
    expect([field(s, 'name').value, field(s, 'apiType').value]).toEqual(['Moj Radio', 'icecast']);
    expect(statusBox(s)?.[0]).toBe('form-status is-error');
    await click(s.m.$('.panel-overlay'));
    expect(s.m.$$('.submission-panel')).toHaveLength(0);
  });
});
