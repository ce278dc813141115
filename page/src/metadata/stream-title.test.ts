import { signal } from '@preact/signals';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostStreamTitle } from '../host';
import { globalScheduler, recordConsole } from '../testing/core-fakes';
import { fakeServer, statusStation, type Reply } from '../testing/now-playing-fakes';
import type { Station } from '../types';
import { createNowPlaying, loadPollModule } from './store';

beforeAll(() => loadPollModule());
beforeEach(() => {
  recordConsole();
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 4, 1, 9, 5, 0));
});
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

const STREAM = 'http://s.test/live';

/** A store playing `station`, whose status server answers `status`, fed stream titles by hand. */
function playing(station: Station, status: Reply = { body: {} }) {
  const currentStation = signal(station);
  const on = signal(true);
  const handlers = new Set<(title: HostStreamTitle) => void>();
  let lead = 0;
  const server = fakeServer({ '/status-json.xsl': status });
  const store = createNowPlaying({
    scheduler: globalScheduler,
    sendRequest: server.send,
    currentStation,
    playing: on,
    onStreamTitle: (handler) => { handlers.add(handler); return () => handlers.delete(handler); },
    heardAfter: () => lead,
  });
  return {
    store,
    currentStation,
    on,
    card: () => ({ artist: store.nowPlaying.value.artist, song: store.nowPlaying.value.song }),
    history: () => store.history.value.map((e) => `${e.artist} / ${e.song}`),
    setLead: (ms: number) => { lead = ms; },
    /** The host read `title` ("Artist - Song" already split) from `stream`. */
    hear: (artist: string, song: string, stream = STREAM) => {
      for (const handler of handlers) handler({ stream, title: artist ? `${artist} - ${song}` : song, artist, song, position: null });
    },
    handlers,
  };
}

describe('the stream\'s own titles beside the status server', () => {
  const withStatus = statusStation({ name: 'Lokal', streamUrl: STREAM, apiUrl: 'http://s.test:8000' });
  const withoutStatus = statusStation({ name: 'Lokal', streamUrl: STREAM, apiUrl: '' });
  const cases: { what: string; station: Station; status?: Reply; card: object; history: string[] }[] = [
    {
      what: 'a status answer that names a song keeps precedence',
      station: withStatus,
      status: { body: { icestats: { source: { title: 'Status Izvođač - Status Pesma' } } } },
      card: { artist: 'Status Izvođač', song: 'Status Pesma' },
      history: ['Status Izvođač / Status Pesma'],
    },
    {
      what: 'a status answer without a song gives way',
      station: withStatus,
      status: { body: { icestats: { source: {} } } },
      card: { artist: 'Strim Izvođač', song: 'Strim Pesma' },
      history: ['Strim Izvođač / Strim Pesma', 'Unknown Artist / Unknown Song'],
    },
    {
      what: 'a failed status query gives way',
      station: withStatus,
      status: { status: 503, body: 'down' },
      card: { artist: 'Strim Izvođač', song: 'Strim Pesma' },
      history: ['Strim Izvođač / Strim Pesma'],
    },
    {
      what: 'a station without a status address shows the stream\'s title',
      station: withoutStatus,
      card: { artist: 'Strim Izvođač', song: 'Strim Pesma' },
      history: ['Strim Izvođač / Strim Pesma'],
    },
  ];
  for (const c of cases) {
    it(c.what, async () => {
      const p = playing(c.station, c.status);
      await vi.advanceTimersByTimeAsync(0); // the first poll
      p.hear('Strim Izvođač', 'Strim Pesma');
      await vi.advanceTimersByTimeAsync(0);
      expect(p.card()).toEqual(c.card);
      expect(p.history()).toEqual(c.history);
      // The next poll changes nothing of it.
      await vi.advanceTimersByTimeAsync(18_000);
      expect(p.card()).toEqual(c.card);
      expect(p.history()).toEqual(c.history);
      p.store.dispose();
    });
  }

  it('a title is shown when the buffered audio before it has been heard, each in turn', async () => {
    const p = playing(withoutStatus);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.card()).toEqual({ artist: 'Radio Station', song: 'Lokal' });
    p.setLead(4000);
    p.hear('Prvi', 'Jedan');
    await vi.advanceTimersByTimeAsync(2000);
    p.hear('Drugi', 'Dva');
    await vi.advanceTimersByTimeAsync(1999);
    expect(p.card()).toEqual({ artist: 'Radio Station', song: 'Lokal' });
    await vi.advanceTimersByTimeAsync(1);
    expect(p.card()).toEqual({ artist: 'Prvi', song: 'Jedan' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(p.card()).toEqual({ artist: 'Drugi', song: 'Dva' });
    expect(p.history()).toEqual(['Drugi / Dva', 'Prvi / Jedan']);
    // A title without an artist: the station's name stands for it.
    p.setLead(0);
    p.hear('', 'Samo naslov');
    await vi.advanceTimersByTimeAsync(0);
    expect(p.card()).toEqual({ artist: 'Lokal', song: 'Samo naslov' });
    p.store.dispose();
  });

  it('a title that comes while paused is shown once playback starts', async () => {
    const p = playing(withoutStatus);
    await vi.advanceTimersByTimeAsync(0);
    p.on.value = false;
    p.hear('Prvi', 'Jedan');
    p.hear('Drugi', 'Dva');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.card()).toEqual({ artist: 'Radio Station', song: 'Lokal' });
    p.on.value = true;
    await vi.advanceTimersByTimeAsync(0);
    expect(p.card()).toEqual({ artist: 'Drugi', song: 'Dva' });
    expect(p.history()).toEqual(['Drugi / Dva']);
    p.store.dispose();
  });

  it('a station change forgets the title, and one still waiting; another stream\'s title never shows', async () => {
    const p = playing(withoutStatus);
    await vi.advanceTimersByTimeAsync(0);
    p.hear('Prvi', 'Jedan');
    await vi.advanceTimersByTimeAsync(0);
    p.setLead(5000);
    p.hear('Kasni', 'Naslov');
    p.currentStation.value = statusStation({ id: 8, name: 'Druga', streamUrl: 'http://other.test/x', apiUrl: '' });
    await vi.advanceTimersByTimeAsync(0);
    expect(p.card()).toEqual({ artist: 'Radio Station', song: 'Druga' });
    p.hear('Stari', 'Strim'); // still in flight from the old stream
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.card()).toEqual({ artist: 'Radio Station', song: 'Druga' });
    expect(p.history()).toEqual(['Prvi / Jedan']);
    // A directory refresh (the same station's fresh record) keeps the title.
    p.setLead(0);
    p.hear('Novi', 'Strim', 'http://other.test/x');
    p.currentStation.value = { ...p.currentStation.value };
    await vi.advanceTimersByTimeAsync(0);
    expect(p.card()).toEqual({ artist: 'Novi', song: 'Strim' });
    p.store.dispose();
    expect(p.handlers.size).toBe(0);
  });
});
