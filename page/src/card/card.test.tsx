import { options, type VNode } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Station } from '../types';
import { createFakeModel, sampleStations } from '../testing/fake-model';
import { listenerText, shortLabel, volumePercent } from './format';
import { click, colour, mount, type, type Mounted } from '../testing/mount';

let mounted: Mounted | undefined;
afterEach(() => { mounted?.unmount(); mounted = undefined; vi.restoreAllMocks(); });
const open = async (...args: Parameters<typeof mount>) => (mounted = await mount(...args));

const station = (over: Partial<Station>): Station => ({ ...sampleStations[0], ...over });
const np = (liveListeners: string) => ({ artist: 'A', song: 'S', cover: '', liveListeners });

describe('card texts', () => {
  it.each([
    ['Radio  Paradise', 'Radio '],
    ['Radio Paradise Najbolji Zvuk', 'Radio Paradise'],
    ['Jedan', 'Jedan'],
    [' Vodeći razmak', ' Vodeći'],
    ['', ''],
  ])('short label of %j is %j', (name, label) => {
    expect(shortLabel(name)).toBe(label);
  });

  it.each([
    ['live count wins', np('42'), station({ listeners: '7' }), '42'],
    ['a live "0" is not empty', np('0'), station({ listeners: '7' }), '0'],
    ['station figure when no live count', np(''), station({ listeners: 15 }), '15'],
    ['both empty', np(''), station({ listeners: '' }), '0'],
    ['both absent', np(''), station({ listeners: undefined }), '0'],
  ])('listener text: %s', (_, nowPlaying, st, text) => {
    expect(listenerText(nowPlaying, st)).toBe(text);
  });

  it.each([[0.5, '50%'], [0, '0%'], [1, '100%'], [0.07, '7%'], [0.005, '1%'], [0.285, '28%']])(
    'volume %d reads %s', (volume, text) => { expect(volumePercent(volume)).toBe(text); });
});

describe('player card', () => {
  it('shows the current station and the song', async () => {
    const model = createFakeModel({
      current: station({ name: 'Radio Šumadija', genre: 'Narodna', quality: '128k mp3', listeners: '12' }),
      nowPlaying: { artist: 'Izvođač', song: 'Pesma', cover: '', liveListeners: '' },
    });
    const { $ } = await open(model);
    expect($('.station-name-text').textContent).toBe('Radio Šumadija');
    expect($('.song-genre').textContent).toBe('Narodna');
    expect($('.quality-text').textContent).toBe('128k mp3');
    expect($('.listener-text').textContent).toBe('12');
    expect($('h1.song-title').textContent).toBe('Pesma');
    expect($('.song-artist').textContent?.trim()).toBe('Izvođač');
    expect($('.artwork-label').textContent).toBe('Radio Šumadija');
    expect($('.product-label').textContent).toBe('TUNORA');
    expect($('.card-footer').textContent).toBe('Kreirao VELMARK v4.6 PRO');
  });

  it('looks paused when not playing: grey flat meter, dim title and listeners', async () => {
    const { $, $$ } = await open(createFakeModel({ playing: false }));
    const bars = $$('.meter-bar');
    expect(bars).toHaveLength(15);
    for (const bar of bars) {
      expect(bar.style.height).toBe('4px');
      expect(colour(bar, 'background-color')).toBe('rgb(226, 232, 240)');
    }
    expect(getComputedStyle($('.song-title')).opacity).toBe('0.4');
    expect(getComputedStyle($('.listener-badge')).opacity).toBe('0.3');
    expect(getComputedStyle($('.quality-badge')).opacity).not.toBe('0.3');
    expect(getComputedStyle($('.artwork')).opacity).toBe('0.6');
    expect($('.play-button svg').classList.contains('icon-play')).toBe(true);
  });

  it('while playing the meter stands at heights from 15 % up to 100 % of its 32 px, in blue', async () => {
    const m = await open(createFakeModel({ playing: true }));
    const heights = m.$$('.meter-bar').map((b) => parseFloat(b.style.height));
    for (const h of heights) expect(h >= 4.8 && h < 32).toBe(true);
    expect(new Set(heights).size).toBeGreaterThan(1);
    expect(colour(m.$('.meter-bar'), 'background-color')).toBe('rgb(96, 165, 250)');
    expect(getComputedStyle(m.$('.song-title')).opacity).toBe('1');
    expect(m.$('.play-button svg').classList.contains('icon-pause')).toBe(true);
  });

  it('a tick re-renders nothing: only the meter bars change, on their own clock', async () => {
    const m = await open(createFakeModel({
      playing: true,
      current: station({ logo: 'http://127.0.0.1:1/logo.png' }),
    }));
    const img = m.$('.artwork-logo');
    const rendered = new Set<string>();
    const previous = options.diffed;
    options.diffed = (vnode: VNode) => {
      if (typeof vnode.type === 'function') rendered.add(vnode.type.name);
      previous?.(vnode);
    };
    const changed: Node[] = [];
    const observer = new MutationObserver((records) => { for (const r of records) changed.push(r.target); });
    observer.observe(m.root, { subtree: true, childList: true, attributes: true, characterData: true });
    // The now-playing store renews its record with an equal copy on every tick, too.
    for (let i = 0; i < 3; i++) {
      await m.update(() => { m.model.tick.value++; m.model.nowPlaying.value = { ...m.model.nowPlaying.value }; });
    }
    await new Promise((r) => setTimeout(r, 120)); // a few of the meter's frames
    observer.disconnect();
    options.diffed = previous;
    expect([...rendered]).toEqual([]);
    const meter = m.$('.meter');
    expect(changed.length).toBeGreaterThan(0);
    expect(changed.filter((n) => !meter.contains(n))).toEqual([]);
    expect(m.$('.artwork-logo')).toBe(img);
  });

  it('while a panel hides the card the meter comes to rest and ticks move it no more; closing it resumes', async () => {
    const m = await open(createFakeModel({ playing: true }));
    const heights = () => m.$$('.meter-bar').map((b) => b.style.height).join();
    const tick = () => m.update(() => { m.model.tick.value++; });
    await m.update(() => { m.view.channelListOpen.value = true; });
    await new Promise((r) => setTimeout(r, 700)); // the last bar's delay, its motion and a frame
    const held = heights();
    for (let i = 0; i < 3; i++) await tick();
    await new Promise((r) => setTimeout(r, 150));
    expect(heights()).toBe(held);
    await m.update(() => { m.view.channelListOpen.value = false; });
    await tick();
    await new Promise((r) => setTimeout(r, 400));
    expect(heights()).not.toBe(held);
  });

  it('volume: 0.5 reads 50% with a grey speaker, above 0.5 the speaker turns blue', async () => {
    const m = await open(createFakeModel({ volume: 0.5 }));
    expect(m.$('.volume-percent').textContent).toBe('50%');
    expect(colour(m.$('.volume-icon'))).toBe('#cbd5e1');
    expect(m.$('.volume-fill').style.width).toBe('50%');

    const input = m.$<HTMLInputElement>('.volume-input');
    expect([input.min, input.max, input.step]).toEqual(['0', '1', '0.01']);
    await type(input, '0.51');
    expect(m.model.calls).toEqual(['setVolume:0.51']);
    expect(m.$('.volume-percent').textContent).toBe('51%');
    expect(colour(m.$('.volume-icon'))).toBe('#60a5fa');
  });

  it('percentage is blue only while playing', async () => {
    const paused = await open(createFakeModel({ playing: false }));
    expect(colour(paused.$('.volume-percent'))).toBe('#cbd5e1');
    paused.unmount();
    const playing = await open(createFakeModel({ playing: true }));
    expect(colour(playing.$('.volume-percent'))).toBe('#3b82f6');
  });

  it.each([[undefined], [''], ['   ']])('logo %j shows the fallback art', async (logo) => {
    const m = await open(createFakeModel({ current: station({ name: 'Radio  Beograd 202', logo }) }));
    expect(m.root.querySelector('img')).toBeNull();
    expect(m.$('.artwork-label').textContent).toBe('Radio ');
    expect(m.root.querySelector('.artwork-dots')).not.toBeNull();
  });

  it('a logo that fails falls back, and is tried again after a change of station', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const withLogo = station({ id: 7, name: 'Logo FM', logo: 'http://127.0.0.1:1/logo.png' });
    const other = station({ id: 8, name: 'Drugi' });
    const m = await open(createFakeModel({ stations: [withLogo, other], current: withLogo }));
    const img = m.$<HTMLImageElement>('.artwork-logo');
    expect(img.getAttribute('src')).toBe('http://127.0.0.1:1/logo.png');
    expect(img.alt).toBe('Logo FM Logo');

    await m.update(() => { img.dispatchEvent(new Event('error')); });
    expect(m.root.querySelector('.artwork-logo')).toBeNull();
    expect(m.$('.artwork-label').textContent).toBe('Logo FM');
    expect(error).toHaveBeenCalledWith('❌ Logo image failed to load:', 'http://127.0.0.1:1/logo.png', 'Logo FM', expect.any(Event));

    // A refreshed record of the same station does not retry; a change of station does.
    await m.update(() => { m.model.currentStation.value = { ...withLogo }; });
    expect(m.root.querySelector('.artwork-logo')).toBeNull();
    await m.update(() => m.model.nextStation());
    await m.update(() => m.model.previousStation());
    const again = m.$<HTMLImageElement>('.artwork-logo');
    await m.update(() => { again.dispatchEvent(new Event('load')); });
    expect(log).toHaveBeenCalledWith('✅ Logo successfully loaded:', 'http://127.0.0.1:1/logo.png');
    expect(m.$('.artwork-logo')).toBe(again);
  });

  it('empty quality and genre keep their places empty', async () => {
    const m = await open(createFakeModel({ current: station({ quality: '', genre: '' }) }));
    expect(m.$('.quality-badge svg')).toBeTruthy();
    expect(m.$('.quality-text').textContent).toBe('');
    expect(m.$('.song-genre').textContent).toBe('');
  });

  it('controls call the model; the heart stays set across station changes', async () => {
    const m = await open();
    await click(m.$('.play-button'));
    await click(m.$('.next-button'));
    await click(m.$('.previous-button'));
    await click(m.$('.play-button'));
    await click(m.$('.minimize-button'));
    await click(m.$('.close-button'));
    expect(m.model.calls).toEqual([
      'setPlaying:true', 'nextStation', 'previousStation', 'setPlaying:false', 'minimizeWindow', 'closeWindow',
    ]);

    await click(m.$('.heart-button'));
    expect(m.$('.heart-button').classList.contains('is-favourite')).toBe(true);
    await m.update(() => m.model.nextStation());
    await m.update(() => m.model.selectStation(sampleStations[2]));
    expect(m.$('.heart-button').classList.contains('is-favourite')).toBe(true);
    await click(m.$('.heart-button'));
    expect(m.$('.heart-button').classList.contains('is-favourite')).toBe(false);
  });

  it('the drag marker sits on the header bar alone', async () => {
    const m = await open();
    const marked = m.$$('[data-tunora-drag-region]');
    expect(marked).toEqual([m.$('header.card-header')]);
    expect(m.$('.history-button').title).toBe('Prošle pesme');
    expect(m.$('.minimize-button').title).toBe('Minimizuj');
    expect(m.$('.close-button').title).toBe('Zatvori');
  });

  it('header buttons open the panels; the banner slot exists only with banners', async () => {
    const m = await open();
    expect(m.root.querySelector('.banner-slot')).toBeNull();
    await click(m.$('.menu-button'));
    expect(m.view.channelListOpen.value).toBe(true);
    expect(m.$('.channel-panel')).toBeTruthy();
    await click(m.$('.panel-overlay'));
    expect(m.root.querySelector('.channel-panel')).toBeNull();
    await click(m.$('.history-button'));
    expect(m.$('.history-panel')).toBeTruthy();
    await click(m.$('.panel-close'));
    expect(m.root.querySelector('.history-panel')).toBeNull();

    await m.update(() => { m.model.banners.value = [{ imageUrl: 'x' }]; });
    expect(m.$('.banner-slot')).toBeTruthy();
  });
});

describe('the card for assistive technology', () => {
  const name = (el: Element) => el.getAttribute('aria-label') ?? el.getAttribute('title');

  it('names every control that shows no text, in the page\'s words', async () => {
    const m = await open();
    const controls = m.$$('.card button, .card input');
    expect(controls.map((el) => [el.className.split(' ').at(-1), name(el)])).toEqual([
      ['menu-button', 'Popis kanala'],
      ['history-button', 'Prošle pesme'],
      ['minimize-button', 'Minimizuj'],
      ['close-button', 'Zatvori'],
      ['heart-button', 'Omiljeno'],
      ['previous-button', 'Prethodna stanica'],
      ['play-button', 'Pusti'],
      ['next-button', 'Sledeća stanica'],
      ['volume-input', 'Glasnoća'],
    ]);
  });

  it('names and states follow the model: play or pause, the heart pressed, the volume in per cent', async () => {
    const m = await open(createFakeModel({ volume: 0.5 }));
    const state = () => [
      name(m.$('.play-button')),
      m.$('.heart-button').getAttribute('aria-pressed'),
      m.$('.volume-input').getAttribute('aria-valuetext'),
    ];
    expect(state()).toEqual(['Pusti', 'false', '50%']);
    await click(m.$('.play-button'));
    await click(m.$('.heart-button'));
    await type(m.$<HTMLInputElement>('.volume-input'), '0.07');
    expect(state()).toEqual(['Pauziraj', 'true', '7%']);
  });

  it('the song line is a polite live region that changes with the song alone, not with the ticks', async () => {
    const m = await open(createFakeModel({ playing: true, nowPlaying: { artist: 'Ana', song: 'Prva', cover: '', liveListeners: '3' } }));
    const region = m.$('[aria-live]');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.contains(m.$('.song-title')) && region.contains(m.$('.song-artist'))).toBe(true);
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(region, { subtree: true, childList: true, characterData: true, attributes: true });
    const flush = () => new Promise((r) => setTimeout(r, 0));
    for (let i = 0; i < 3; i++) {
      await m.update(() => { m.model.tick.value++; m.model.nowPlaying.value = { ...m.model.nowPlaying.value, liveListeners: String(i) }; });
    }
    await flush();
    expect(changes).toEqual([]);
    await m.update(() => { m.model.nowPlaying.value = { artist: 'Bora', song: 'Druga', cover: '', liveListeners: '3' }; });
    await flush();
    observer.disconnect();
    expect(changes.length).toBeGreaterThan(0);
    expect([m.$('.song-title').textContent, m.$('.song-artist').textContent?.trim()]).toEqual(['Druga', 'Bora']);
  });
});
