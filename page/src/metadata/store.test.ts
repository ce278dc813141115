import { signal, type Signal } from '@preact/signals';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { globalScheduler, recordConsole } from '../testing/core-fakes';
import { createFakeModel, type FakeModel } from '../testing/fake-model';
import { mount } from '../testing/mount';
import { createViewState } from '../view-state';
import { fakeServer, heldServer, requestResult, statusStation } from '../testing/now-playing-fakes';
import { lazyModule } from '../lazy';
import type { NowPlaying, Station } from '../types';
import type { SendRequest } from './stream-stats';
import { createNowPlaying, INITIAL_NOW_PLAYING, loadPollModule } from './store';

beforeAll(() => loadPollModule()); // the page loads the status readers on its first poll
beforeEach(() => { recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

describe('createNowPlaying', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 4, 1, 9, 5, 0));
  });

  const a = statusStation({ id: 1, name: 'A', apiUrl: 'http://a.test' });
  const b = statusStation({ id: 2, name: 'B', apiUrl: 'http://b.test' });

  function setUp(first = a, send?: SendRequest) {
    const currentStation = signal<Station>(first);
    const playing = signal(false);
    const visible = signal(true);
    let song = 0;
    const server = fakeServer({ '/status-json.xsl': () => ({ body: { icestats: { source: { title: `Artist - Song ${++song}` } } } }) });
    const store = createNowPlaying({ scheduler: globalScheduler, sendRequest: send ?? server.send, currentStation, playing, visible });
    return { store, currentStation, playing, visible, server };
  }

  it('starts with its initial value and an empty history, and polls only while playing', async () => {
    const { store, playing, server } = setUp();
    expect(store.nowPlaying.value).toEqual({ artist: 'Učitavanje...', song: 'Naziv pjesme', cover: '', liveListeners: '0' });
    expect(store.nowPlaying.value).toBe(INITIAL_NOW_PLAYING);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.requests).toHaveLength(0);

    vi.setSystemTime(new Date(2024, 4, 1, 9, 5, 0));
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(1);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'Artist', song: 'Song 1' });
    expect(store.history.value).toEqual([{ song: 'Song 1', artist: 'Artist', cover: '', time: '09:05' }]);

    await vi.advanceTimersByTimeAsync(17_999);
    expect(server.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.requests).toHaveLength(2);
    expect(store.history.value.map((e) => e.song)).toEqual(['Song 2', 'Song 1']);

    playing.value = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.requests).toHaveLength(2);
    expect(store.nowPlaying.value.song).toBe('Song 2'); // kept while paused

    playing.value = true; // play again: a poll at once
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(3);
    store.dispose();
  });

  it('restarts the schedule on every replacement of the current station record', async () => {
    const { store, playing, currentStation, server } = setUp();
    playing.value = true;
    await vi.advanceTimersByTimeAsync(10_000);
    currentStation.value = { ...a }; // a directory refresh: same id, fresh record
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(17_999);
    expect(server.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.urls()).toEqual(Array(3).fill('GET http://a.test:8000/status-json.xsl'));

    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests.at(-1)!.url).toBe('http://b.test:8000/status-json.xsl');
    store.dispose();
  });

  it('a station change while paused makes no request', async () => {
    const { store, currentStation, server } = setUp();
    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(40_000);
    expect(server.requests).toHaveLength(0);
    store.dispose();
  });

  it('drops a late answer for a previous station, and one that arrives after stop', async () => {
    const held = heldServer((url) => (url.includes('a.test') ? 'A-artist - A-song' : 'B-artist - B-song'));
    const { store, playing, currentStation } = setUp(a, held.send);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(0);
    expect(held.pending.map((p) => p.url)).toEqual(['http://a.test:8000/status-json.xsl', 'http://b.test:8000/status-json.xsl']);

    held.pending[1].release(); // B answers first
    await vi.advanceTimersByTimeAsync(0);
    held.pending[0].release(); // then A's late answer
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'B-artist', song: 'B-song' });
    expect(store.history.value.map((e) => e.song)).toEqual(['B-song']);

    await vi.advanceTimersByTimeAsync(18_000); // B's next poll, answered after pause
    playing.value = false;
    held.pending[2].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.history.value).toHaveLength(1);

    // the answer for A is wanted again once A is current and playing again
    currentStation.value = a;
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    held.pending[3].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value.song).toBe('A-song');
    store.dispose();
  });

  it('drops a late answer of a record that a directory refresh replaced under the same id', async () => {
    // A directory that numbers its entries by position can put another station under id 1.
    let n = 0; // songs are numbered in the order of the answers
    const held = heldServer((url) => (url.includes('a.test') ? 'Old - Gone' : `New - Here ${++n}`));
    const { store, playing, currentStation } = setUp(a, held.send);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    currentStation.value = statusStation({ id: 1, name: 'C', apiUrl: 'http://c.test' });
    await vi.advanceTimersByTimeAsync(0);
    held.pending[1].release();
    await vi.advanceTimersByTimeAsync(0);
    held.pending[0].release(); // the replaced record's answer comes last
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'New', song: 'Here 1' });
    expect(store.history.value.map((e) => e.song)).toEqual(['Here 1']);

    store.dispose();
  });

  describe('an answer in flight when a directory refresh replaces the current record', () => {
    it.each<[string, Partial<Station>, boolean]>([
      ['an equal copy: kept', {}, true],
      ['new name, logo and listeners, same status address: kept', { name: 'A+', logo: 'http://a.test/l.png', listeners: '12' }, true],
      ['another apiUrl: dropped', { apiUrl: 'http://a2.test' }, false],
      ['another apiType: dropped', { apiType: 'shoutcast' }, false],
      ['another username: dropped', { username: 'dj' }, false],
      ['another id with the same status address: dropped', { id: 9 }, false],
    ])('%s', async (_, change, kept) => {
      let n = 0;
      const held = heldServer(() => `Artist - Song ${++n}`);
      const { store, playing, currentStation } = setUp(a, held.send);
      playing.value = true;
      await vi.advanceTimersByTimeAsync(0);
      currentStation.value = { ...a, ...change };
      await vi.advanceTimersByTimeAsync(0);
      expect(held.pending).toHaveLength(2);

      held.pending[0].release(); // asked before the refresh, answered first
      await vi.advanceTimersByTimeAsync(0);
      expect(store.history.value.map((e) => e.song)).toEqual(kept ? ['Song 1'] : []);
      held.pending[1].release();
      await vi.advanceTimersByTimeAsync(0);
      expect(store.nowPlaying.value.song).toBe('Song 2');
      expect(store.history.value.map((e) => e.song)).toEqual(kept ? ['Song 2', 'Song 1'] : ['Song 2']);
      store.dispose();
    });

    it('answers of the same station apply in the order they complete, across a pause too', async () => {
      let n = 0;
      const held = heldServer(() => `Artist - Song ${++n}`);
      const { store, playing, currentStation } = setUp(a, held.send);
      playing.value = true;
      await vi.advanceTimersByTimeAsync(0);
      currentStation.value = { ...a };
      await vi.advanceTimersByTimeAsync(0);
      playing.value = false;
      playing.value = true;
      await vi.advanceTimersByTimeAsync(0);
      expect(held.pending).toHaveLength(3);
      for (const i of [2, 0, 1]) {
        held.pending[i].release();
        await vi.advanceTimersByTimeAsync(0);
      }
      expect(store.nowPlaying.value.song).toBe('Song 3');
      expect(store.history.value.map((e) => e.song)).toEqual(['Song 3', 'Song 2', 'Song 1']);
      store.dispose();
    });

    it('a server slower than the 30 s between refreshes still shows its songs', async () => {
      // Each query answers 31 s after it was made; the directory brings a fresh record every 30 s.
      let n = 0;
      const slow: SendRequest = () => new Promise((resolve) => {
        setTimeout(() => resolve(requestResult(200, JSON.stringify({ icestats: { source: { title: `Artist - Song ${++n}` } } }))), 31_000);
      });
      const { store, playing, currentStation } = setUp(a, slow);
      playing.value = true;
      const refresh = setInterval(() => { currentStation.value = { ...a }; }, 30_000);
      await vi.advanceTimersByTimeAsync(120_000);
      clearInterval(refresh);
      expect(store.nowPlaying.value.artist).toBe('Artist');
      expect(store.history.value.length).toBeGreaterThanOrEqual(3);
      store.dispose();
    });
  });

  describe('a change of station shows the new station\'s own texts at once', () => {
    const withAddress = statusStation({ id: 2, name: 'Druga', apiUrl: 'http://b.test', listeners: 321 });
    const withoutAddress: Station = { id: 3, name: 'Treća', streamUrl: 'http://c.test/live', listeners: '—' };

    // The first station answers at once; the others' servers have not answered yet.
    const send: SendRequest = (o) => (o.url.includes('a.test')
      ? Promise.resolve(requestResult(200, JSON.stringify({ icestats: { source: { title: 'Stari - Pesma', listeners: 40 } } })))
      : new Promise(() => {}));

    it.each<[string, boolean, Station, (m: FakeModel) => void, [string, string, string]]>([
      ['playing, next to a station with a status address', true, withAddress, (m) => m.nextStation(), ['Druga', ' Radio Station', '321']],
      ['playing, a pick of a station without one', true, withoutAddress, (m) => m.selectStation(withoutAddress), ['Treća', ' Radio Station', '—']],
      ['paused, next to a station with a status address', false, withAddress, (m) => m.nextStation(), ['Druga', ' Radio Station', '321']],
      ['paused, previous to a station without one', false, withoutAddress, (m) => m.previousStation(), ['Treća', ' Radio Station', '—']],
    ])('%s', async (_, play, to, change, [song, artist, listeners]) => {
      const fake = createFakeModel({ stations: [a, withAddress, withoutAddress], current: a });
      const store = createNowPlaying({ scheduler: globalScheduler, sendRequest: send, currentStation: fake.currentStation, playing: fake.playing });
      const model: FakeModel = { ...fake, nowPlaying: store.nowPlaying as Signal<NowPlaying> };
      const m = await mount(model);
      const texts = () => [m.$('.song-title').textContent, m.$('.song-artist').textContent, m.$('.listener-text').textContent];
      await m.update(() => { model.playing.value = true; });
      await vi.advanceTimersByTimeAsync(0);
      expect(texts()).toEqual(['Pesma', ' Stari', '40']);
      if (!play) await m.update(() => { model.playing.value = false; });

      await m.update(() => change(model));
      expect(model.currentStation.value).toBe(to);
      expect(texts()).toEqual([song, artist, listeners]);
      expect(store.history.value.map((e) => e.song)).toEqual(['Pesma']);
      m.unmount();
      store.dispose();
    });

    it('a fresh record of the same station keeps the song shown', async () => {
      const { store, playing, currentStation } = setUp();
      playing.value = true;
      await vi.advanceTimersByTimeAsync(0);
      currentStation.value = { ...a, name: 'A+' };
      expect(store.nowPlaying.value).toMatchObject({ artist: 'Artist', song: 'Song 1' });
      store.dispose();
    });
  });

  it('ticks every 150 ms while playing only, and not while the page is hidden', async () => {
    const { store, playing, currentStation, visible, server } = setUp();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.tick.value).toBe(0);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(10);
    currentStation.value = b; // a station change does not disturb the tick
    await vi.advanceTimersByTimeAsync(150);
    expect(store.tick.value).toBe(11);
    visible.value = false; // minimized: the meter stops, the song still updates
    const polls = server.requests.length;
    await vi.advanceTimersByTimeAsync(18_000);
    expect(store.tick.value).toBe(11);
    expect(server.requests.length).toBe(polls + 1);
    visible.value = true;
    await vi.advanceTimersByTimeAsync(150);
    expect(store.tick.value).toBe(12);
    playing.value = false;
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(12);
    playing.value = true;
    store.dispose();
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(12);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a Centova answer whose artist is an object gives text to the card and one history entry per song', async () => {
    const station = statusStation({ apiUrl: 'http://cc.test', apiType: 'centova', username: 'dj' });
    const server = fakeServer({
      '/rpc/dj/streaminfo.get': { body: { type: 'result', data: [{ song: '', track: { artist: { name: 'Ana' }, title: 'Pesma' } }] } },
    });
    const store = createNowPlaying({ scheduler: globalScheduler, sendRequest: server.send, currentStation: signal(station), playing: signal(true) });
    await vi.advanceTimersByTimeAsync(36_000);
    store.dispose();
    expect(server.requests).toHaveLength(3);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'Radio Station', song: 'Pesma' });
    expect(store.history.value).toEqual([{ song: 'Pesma', artist: 'Radio Station', cover: '', time: '09:05' }]);

    const view = createViewState();
    view.historyOpen.value = true;
    const m = await mount(createFakeModel({ current: station, nowPlaying: store.nowPlaying.value, history: store.history.value }), view);
    expect(m.$('.song-artist').textContent).toBe(' Radio Station');
    expect(m.$$('.history-card').map((c) => c.textContent)).toEqual(['PesmaRadio Station09:05']);
    m.unmount();
  });
});

describe('the status readers\' module', () => {
  it('a failed load is written to the console and tried again at the next poll, which shows the song', async () => {
    const log = recordConsole();
    let loads = 0;
    // A page that has not loaded the readers yet, whose first load fails.
    const statusReaders = lazyModule(() => (++loads === 1 ? Promise.reject(new Error('chunk not found')) : import('./poll')));
    vi.useFakeTimers();
    const server = fakeServer({ '/status-json.xsl': { body: { icestats: { source: { title: 'Ana - Pesma' } } } } });
    const store = createNowPlaying({
      scheduler: globalScheduler, sendRequest: server.send, currentStation: signal(statusStation()), playing: signal(true), statusReaders,
    });
    await vi.waitFor(() => expect(log.texts('error')).toEqual(['Error loading the status readers:']));
    expect(server.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(18_000);
    await vi.waitFor(() => expect(store.nowPlaying.value).toMatchObject({ artist: 'Ana', song: 'Pesma' }));
    expect(loads).toBe(2);
    store.dispose();
  });
});
