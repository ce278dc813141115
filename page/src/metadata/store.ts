// The now-playing store: polls the current station's stream server while the station plays,
// holds the NowPlaying record the card shows and the history of songs seen, and runs the 150 ms
// tick that renews the card's level meter while playing and the page can be seen.
import { effect, signal, type ReadonlySignal } from '@preact/signals';
import { lazyModule, type LazyModule } from '../lazy';
import type { Scheduler } from '../scheduler';
import type { HistoryEntry, NowPlaying, Station } from '../types';
import { stationFallback } from './fallback';
import { addToHistory, historyTime } from './history';
import type { SendRequest } from './stream-stats';

const POLL_INTERVAL_MS = 18_000;

type StatusReaders = typeof import('./poll');
// The status readers are not needed before the first play: their module loads on the first poll.
// A poll whose load fails writes the error and shows nothing; the next poll loads them again.
const pageStatusReaders = lazyModule(() => import('./poll'));
export const loadPollModule = pageStatusReaders.load;
/** Runs `use` with the status readers: at once once they are loaded, else when they are. */
function withPoll(readers: LazyModule<StatusReaders>, use: (module: StatusReaders) => void) {
  const loaded = readers.module.peek();
  if (loaded) use(loaded);
  else readers.load().then(use, (error: unknown) => console.error('Error loading the status readers:', error));
}
const TICK_MS = 150;

export const INITIAL_NOW_PLAYING: NowPlaying = Object.freeze({
  artist: 'Učitavanje...',
  song: 'Naziv pjesme',
  cover: '',
  liveListeners: '0',
}) as NowPlaying;

export interface NowPlayingStore {
  nowPlaying: ReadonlySignal<NowPlaying>;
  /** Newest first, at most 50; lives as long as the page. */
  history: ReadonlySignal<HistoryEntry[]>;
  /** Counts up every 150 ms while playing and visible; the card's level meter renews on it. */
  tick: ReadonlySignal<number>;
  dispose(): void;
}

/** Whether two station records poll the same status interface: the same id and status address. */
export function sameStatusSource(a: Station, b: Station): boolean {
  return a.id === b.id && a.apiUrl === b.apiUrl && a.apiType === b.apiType && a.username === b.username;
}

/**
 * Polls the current station at once and every 18 s while `playing` is on, restarting on every
 * replacement of the current station record (a directory refresh included), and stops on pause.
 * NowPlaying keeps its last value while paused, but a change of the current station's id shows
 * that station's own texts at once. A poll already under way when its schedule ends
 * still completes; its answer shows a song and enters the history when it arrives while playing
 * and the current record still has the polled one's id and status address (`apiUrl`, `apiType`,
 * `username`), so the answers for the current station apply in the order they complete. Answers
 * for any other station are dropped: the id alone would not do, as a directory refresh can put a
 * record with another server (or, for entries numbered by position, another station) under it.
 */
export function createNowPlaying(deps: {
  scheduler: Scheduler;
  sendRequest: SendRequest;
  currentStation: ReadonlySignal<Station>;
  playing: ReadonlySignal<boolean>;
  /** Whether the page can be seen (always, when not given): the tick only runs while it can. */
  visible?: ReadonlySignal<boolean>;
  /** The module of the status readers, the page's own when not given. */
  statusReaders?: LazyModule<StatusReaders>;
}): NowPlayingStore {
  const { scheduler, sendRequest, currentStation, playing, visible, statusReaders = pageStatusReaders } = deps;
  const nowPlaying = signal<NowPlaying>(INITIAL_NOW_PLAYING);
  const history = signal<HistoryEntry[]>([]);
  const tick = signal(0);
  let schedule = 0; // counts schedules: a poll starts only while its own is the live one
  let disposed = false;

  const pollOnce = (station: Station, mine: number) => {
    withPoll(statusReaders, ({ pollNowPlaying }) => {
      if (schedule !== mine) return;
      void pollNowPlaying(station, {
        sendRequest,
        stillWanted: () => !disposed && playing.peek() && sameStatusSource(currentStation.peek(), station),
        setNowPlaying: (value) => { nowPlaying.value = value; },
        songSeen: ({ song, artist, cover }) => {
          history.value = addToHistory(history.peek(), { song, artist, cover, time: historyTime(scheduler.now()) });
        },
      });
    });
  };

  // A new station never shows the previous one's song: on every change of the current station's
  // id the card shows the station's own texts at once, playing or paused, until its first answer.
  let shownId = currentStation.peek().id;
  const stopFollowing = effect(() => {
    const station = currentStation.value;
    if (station.id === shownId) return;
    shownId = station.id;
    nowPlaying.value = stationFallback(station);
  });

  const stopPolling = effect(() => {
    const station = currentStation.value;
    const on = playing.value;
    const mine = ++schedule;
    if (!on) return;
    pollOnce(station, mine);
    const timer = scheduler.setInterval(() => pollOnce(station, mine), POLL_INTERVAL_MS);
    return () => scheduler.clearInterval(timer);
  });

  // The tick only animates: it stops while the page is hidden (the poll goes on).
  const stopTick = effect(() => {
    if (!playing.value || visible?.value === false) return;
    const timer = scheduler.setInterval(() => { tick.value = tick.peek() + 1; }, TICK_MS);
    return () => scheduler.clearInterval(timer);
  });

  return {
    nowPlaying,
    history,
    tick,
    dispose() {
      stopFollowing();
      stopPolling();
      schedule++;
      disposed = true;
      stopTick();
    },
  };
}
