import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_STATIONS, createCatalogue, type Catalogue } from './catalogue';
import { normalizeDirectory } from './directory';
import { createPlayback, type AudioLike } from './playback/playback';
import { FakeAudio, globalScheduler, recordConsole, settle } from './testing/core-fakes';
import { createFakeModel } from './testing/fake-model';
import { mount } from './testing/mount';
import { createViewState } from './view-state';

describe('normalizeDirectory', () => {
  it('numbers entries without a truthy id by position and keeps every member', () => {
    const list = normalizeDirectory([
      { name: 'A', streamUrl: 'a' },
      { id: 0, name: 'B' },
      { id: '', name: 'C' },
      { id: 'x7', name: 'D', country: 'RS', extra: { deep: true } },
      { id: 9, name: 'E' },
    ]);
    expect(list.map((s) => s.id)).toEqual([1, 2, 3, 'x7', 9]);
    expect(list[3]).toMatchObject({ country: 'RS', extra: { deep: true } });
    expect(list[0].streamUrl).toBe('a');
  });

  it.each([
    [{ logo: 'l', logoUrl: 'u', logoImage: 'i', image: 'g' }, 'l'],
    [{ logo: '', logoUrl: 'u', image: 'g' }, 'u'],
    [{ logoImage: 'https://x.example/i.png' }, 'https://x.example/i.png'],
    [{ logo: null, logoUrl: 0, image: 'g' }, 'g'],
    [{}, null],
  ])('logo of %j is %j', (entry, logo) => {
    expect(normalizeDirectory([{ name: 'S', ...entry }])[0].logo).toBe(logo);
  });
});

describe('normalizeDirectory with members of the wrong types', () => {
  const hostile = {
    id: { n: 1 }, name: 42, streamUrl: ['http://x'], apiUrl: { u: 1 }, apiType: null, username: 7, genre: { g: 'POP' },
    quality: true, accent: ['red'], country: {}, listeners: { now: 5 }, featured: 'yes', logo: { src: 'x' }, logoUrl: 'http://l.test/1.png',
    extra: { kept: true },
  };

  it('turns every member the page reads into its type and keeps the rest as received', () => {
    expect(normalizeDirectory([{ name: 'A' }, hostile])[1]).toEqual({
      id: 2, name: '42', streamUrl: '', apiUrl: '', apiType: '', username: '7', genre: '', quality: '', accent: '', country: '',
      listeners: '', featured: true, logo: 'http://l.test/1.png', logoUrl: 'http://l.test/1.png', extra: { kept: true },
    });
    expect(normalizeDirectory([{ id: 'x', listeners: 12 }])).toEqual([{ id: 'x', name: '', listeners: 12, logo: null }]);
    // Entries that are no records are left out; the others keep their position's id.
    expect(normalizeDirectory([null, 'Radio', [{ name: 'L' }], { name: 'B' }]).map((s) => [s.id, s.name])).toEqual([[4, 'B']]);
  });

  it('the channel list and the card show them as text', async () => {
    const stations = normalizeDirectory([hostile, { id: 2, name: 'Druga', genre: 'POP', country: 'RS' }]);
    const view = createViewState();
    view.channelListOpen.value = true;
    const m = await mount(createFakeModel({ stations }), view);
    expect(m.root.textContent).not.toContain('[object');
    expect(m.$$('.station-row-name-text').map((e) => e.textContent)).toEqual(['42', 'Druga']);
    expect(m.$$('.genre-select option').map((o) => o.textContent)).toEqual(['Sve kategorije', 'POP']);
    expect(m.$$('.country-select option').map((o) => o.textContent)).toEqual(['Sve države', 'RS']);
    m.unmount();
  });
});

describe('createCatalogue', () => {
  let log: ReturnType<typeof recordConsole>;
  let fetchStationDirectory: ReturnType<typeof vi.fn<() => Promise<unknown>>>;
  let catalogue: Catalogue;

  const directory = (...names: string[]) => ({
    stations: names.map((name, i) => ({ id: 100 + i, name, streamUrl: `http://127.0.0.1:9/${i}` })),
  });
  const names = () => catalogue.stations.value.map((s) => s.name);
  const start = async () => {
    catalogue.start();
    await settle();
    // The first directory loads the module that reads it.
    await vi.dynamicImportSettled();
  };
  const refreshAgain = async () => {
    await vi.advanceTimersByTimeAsync(30_000);
  };

  beforeEach(() => {
    vi.useFakeTimers();
    log = recordConsole();
    fetchStationDirectory = vi.fn<() => Promise<unknown>>();
    catalogue = createCatalogue({ scheduler: globalScheduler, fetchStationDirectory });
  });
  afterEach(() => {
    catalogue.dispose();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('without the service keeps the built-ins, Radio Paradise current, and tries every 30 s', async () => {
    fetchStationDirectory.mockRejectedValue(new TypeError('Failed to fetch'));
    await start();
    expect(fetchStationDirectory).toHaveBeenCalledTimes(1);
    await refreshAgain();
    await refreshAgain();
    expect(fetchStationDirectory).toHaveBeenCalledTimes(3);
    expect(catalogue.stations.value).toEqual(BUILT_IN_STATIONS);
    expect(catalogue.currentStation.value.name).toBe('Radio Paradise');
    expect(log.texts('error')).toEqual(Array(3).fill('Error fetching stations from API:'));
    // Only the start's reconciliation, which changes nothing.
    expect(log.lines.filter((l) => l.text === '🔄 Updating currentStation:').map((l) => l.values[0])).toEqual([
      { prev: 'Radio Paradise', new: 'Radio Paradise', hasLogo: false, logoUrl: undefined },
    ]);
  });

  it('the built-in stations have secure or plain stream addresses with the given paths', () => {
    expect(BUILT_IN_STATIONS.map((s) => [s.id, new URL(s.streamUrl).protocol, new URL(s.streamUrl).pathname])).toEqual([
      [1, 'https:', '/aac-128'],
      [2, 'http:', '/defcon-128-mp3'],
      [3, 'http:', '/groovesalad-128-mp3'],
      [4, 'https:', '/fip-midfi.mp3'],
    ]);
    expect(new URL(BUILT_IN_STATIONS[1].streamUrl).host).toBe(new URL(BUILT_IN_STATIONS[2].streamUrl).host);
    for (const s of BUILT_IN_STATIONS) {
      expect(s).toMatchObject({ apiUrl: '', listeners: '—' });
      expect(s).not.toHaveProperty('logo');
    }
  });

  it('a directory replaces the list, writing its console lines in order', async () => {
    fetchStationDirectory.mockResolvedValue({
      stations: [
        { name: 'Jedan', streamUrl: 'http://a.example/1', logoImage: 'http://a.example/1.png' },
        { id: 0, name: 'Dva', streamUrl: 'http://a.example/2' },
      ],
    });
    await start();
    log.clear();
    await refreshAgain();
    expect(log.texts()).toEqual([
      'Convex API response:',
      'Primljene stanice sa Convex-a:',
      'Stanice sa ID-jem:',
      '📻 Station 1 (Jedan):',
      '📻 Station 2 (Dva):',
      '🔍 Current station after setStations:',
      '🔄 Updating currentStation:',
    ]);
    expect(log.lines[3].values[0]).toEqual({
      hasLogo: true,
      logoUrl: 'http://a.example/1.png',
      logoType: 'string',
      allKeys: ['name', 'streamUrl', 'logoImage', 'id', 'logo'],
    });
    expect(log.lines[4].values[0]).toMatchObject({ hasLogo: false, logoUrl: null, logoType: 'object' });
    expect(names()).toEqual(['Jedan', 'Dva']);
    // The directory's station 1 has the current station's id, so it becomes current.
    expect(catalogue.currentStation.value).toBe(catalogue.stations.value[0]);
    expect(log.lines[6].values[0]).toEqual({ prev: 'Jedan', new: 'Jedan', hasLogo: true, logoUrl: 'http://a.example/1.png' });
  });

  it('keeps the current station by id with the directory record, else takes the first', async () => {
    fetchStationDirectory.mockResolvedValueOnce({
      stations: [
        { id: 7, name: 'Sedam', streamUrl: 'x' },
        { id: 3, name: 'Tri novo', streamUrl: 'y', genre: 'JAZZ' },
      ],
    });
    catalogue.selectStation(BUILT_IN_STATIONS[2]);
    await start();
    expect(catalogue.currentStation.value).toMatchObject({ id: 3, name: 'Tri novo', genre: 'JAZZ' });

    // The same id as text is another station.
    fetchStationDirectory.mockResolvedValueOnce({ stations: [{ id: '3', name: 'Tekst' }, { id: 8, name: 'Osam' }] });
    await refreshAgain();
    expect(catalogue.currentStation.value.name).toBe('Tekst');
  });

  it('replaces the current station by the new record even when nothing in it changed', async () => {
    const answer = directory('A', 'B');
    fetchStationDirectory.mockResolvedValue(answer);
    await start();
    catalogue.selectStation(catalogue.stations.value[1]);
    const before = catalogue.currentStation.value;
    await refreshAgain();
    expect(catalogue.currentStation.value).not.toBe(before);
    expect(catalogue.currentStation.value).toEqual(before);
  });

  it.each([
    ['an empty list', { stations: [] }],
    ['no stations member', { success: true }],
    ['stations that is not a list', { stations: { id: 1 } }],
    ['a null answer', null],
  ])('an answer with %s changes nothing and writes no error', async (_, answer) => {
    fetchStationDirectory.mockResolvedValueOnce(directory('A', 'B', 'C')).mockResolvedValue(answer);
    await start();
    const shown = catalogue.stations.value;
    await refreshAgain();
    expect(catalogue.stations.value).toBe(shown);
    expect(log.texts('error')).toEqual([]);
  });

  describe('a refresh that fails keeps the list and the station heard', () => {
    // Outcomes of successive refreshes: a directory, a failure, or an answer slower than the
    // service call's 15 s limit (which the call turns into a failure).
    type Outcome = { stations: { id: number; name: string; streamUrl: string }[] } | 'fails' | 'times out';
    const entry = (id: number, name: string) => ({ id, name, streamUrl: `http://127.0.0.1:9/${id}` });
    const dir = { stations: [entry(3, 'Tri'), entry(50, 'Pedeset'), entry(51, 'Pedeset jedan')] };
    const paradiseFour = { stations: [entry(1, 'Radio Paradise'), entry(60, 'L1'), entry(61, 'L2'), entry(62, 'L3')] };
    const other = { stations: [entry(70, 'Sedamdeset'), entry(3, 'Tri')] };
    const builtIn = BUILT_IN_STATIONS.map((s) => s.name);

    it.each<[string, Outcome | null, number, Outcome[], string[], string, boolean]>([
      // list shown (the start's refresh), current id, later refreshes -> list, current, reloaded
      ['built-ins, failures', null, 3, ['fails', 'times out'], builtIn, 'SomaFM Groove Salad', false],
      ['a directory, one failure', dir, 3, ['fails'], ['Tri', 'Pedeset', 'Pedeset jedan'], 'Tri', false],
      ['a directory, a slow answer', dir, 50, ['times out'], ['Tri', 'Pedeset', 'Pedeset jedan'], 'Pedeset', false],
      ['a directory, failures, then it again', dir, 51, ['fails', 'times out', dir], ['Tri', 'Pedeset', 'Pedeset jedan'], 'Pedeset jedan', false],
      ['four stations led by "Radio Paradise", a failure', paradiseFour, 62, ['fails'], ['Radio Paradise', 'L1', 'L2', 'L3'], 'L3', false],
      ['a directory, a failure, another directory without the station', dir, 50, ['fails', other], ['Sedamdeset', 'Tri'], 'Sedamdeset', true],
      ['built-ins, a failure, a directory with the station\'s id', null, 3, ['fails', dir], ['Tri', 'Pedeset', 'Pedeset jedan'], 'Tri', true],
    ])('%s', async (_, first, currentId, outcomes, list, current, reloaded) => {
      const answer = (outcome: Outcome | null) => {
        if (outcome === null || outcome === 'fails') return Promise.reject(new TypeError('Failed to fetch'));
        if (outcome === 'times out') {
          return new Promise((_, reject) => setTimeout(() => reject(new DOMException('signal timed out', 'TimeoutError')), 15_000));
        }
        return Promise.resolve(structuredClone(outcome));
      };
      fetchStationDirectory.mockImplementationOnce(() => answer(first));
      for (const outcome of outcomes) fetchStationDirectory.mockImplementationOnce(() => answer(outcome));
      const audio = new FakeAudio();
      const playback = createPlayback({ scheduler: globalScheduler, currentStation: catalogue.currentStation, audio: audio as unknown as AudioLike });
      playback.start();
      await start();
      catalogue.selectStation(catalogue.stations.value.find((s) => s.id === currentId)!);
      playback.setPlaying(true);
      const heard = audio.src;
      const writes = audio.srcWrites.length;
      for (let i = 0; i < outcomes.length; i++) await refreshAgain();
      await vi.advanceTimersByTimeAsync(15_000);

      expect(names()).toEqual(list);
      expect(catalogue.currentStation.value.name).toBe(current);
      expect(catalogue.stations.value).toContain(catalogue.currentStation.value);
      expect(audio.srcWrites.length > writes).toBe(reloaded);
      if (!reloaded) expect(audio.src).toBe(heard);
      expect(playback.playing.value).toBe(true);
      const failures = outcomes.filter((o) => typeof o === 'string').length + (first ? 0 : 1);
      expect(log.texts('error')).toEqual(Array(failures).fill('Error fetching stations from API:'));
      playback.dispose();
    });
  });

  it('next and previous wrap around and follow ids', async () => {
    fetchStationDirectory.mockRejectedValue(new Error('down'));
    await start();
    const visited = [];
    for (let i = 0; i < 5; i++) {
      catalogue.nextStation();
      visited.push(catalogue.currentStation.value.id);
    }
    expect(visited).toEqual([2, 3, 4, 1, 2]);
    catalogue.selectStation(BUILT_IN_STATIONS[0]);
    catalogue.previousStation();
    expect(catalogue.currentStation.value.id).toBe(4);
    catalogue.previousStation();
    expect(catalogue.currentStation.value.id).toBe(3);
  });

  it('starts no refresh while the previous one is still pending, and applies nothing after dispose', async () => {
    let answerFirst!: (v: unknown) => void;
    fetchStationDirectory
      .mockReturnValueOnce(new Promise((r) => (answerFirst = r)))
      .mockResolvedValueOnce(directory('Drugi'))
      .mockResolvedValue(directory('Treći'));
    await start();
    // Three minutes of a service that does not answer: still the one request.
    for (let i = 0; i < 6; i++) await refreshAgain();
    expect(fetchStationDirectory).toHaveBeenCalledTimes(1);
    expect(names()).toEqual(BUILT_IN_STATIONS.map((s) => s.name));
    answerFirst(directory('Prvi'));
    await settle();
    expect(names()).toEqual(['Prvi']);
    // The next period asks again.
    await refreshAgain();
    expect(fetchStationDirectory).toHaveBeenCalledTimes(2);
    expect(names()).toEqual(['Drugi']);

    // A refresh pending at dispose neither applies nor holds back a later start.
    let answerLate!: (v: unknown) => void;
    fetchStationDirectory.mockReturnValueOnce(new Promise((r) => (answerLate = r)));
    await refreshAgain();
    catalogue.dispose();
    answerLate(directory('Kasni'));
    await settle();
    expect(names()).toEqual(['Drugi']);
    await refreshAgain();
    expect(fetchStationDirectory).toHaveBeenCalledTimes(3);
  });
});
