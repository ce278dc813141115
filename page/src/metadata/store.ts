// The now-playing store: polls the current station's stream server while the station plays,
// holds the NowPlaying record the card shows and the history of songs seen, and runs the 150 ms
// tick that renews the card's level meter while playing and the page can be seen.
import { computed, effect, signal, type ReadonlySignal } from '@preact/signals';
import type { HostStreamTitle } from '../host';
import { lazyModule, type LazyModule } from '../lazy';
import type { Scheduler } from '../scheduler';
import type { HistoryEntry, NowPlaying, Station } from '../types';
import { normalizeUrl } from '../url';
import { stationFallback } from './fallback';
import { addToHistory, historyTime } from './history';
import { nowPlayingOf, type Polled, type StreamSong } from './stream-title';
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
// A title is shown when it is heard; a buffer claimed longer than this is not believed.
const MAX_HEARD_DELAY_MS = 60_000;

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
  /** The titles the host reads from the stream it relays (none when not given). */
  onStreamTitle?: (handler: (title: HostStreamTitle) => void) => () => void;
  /** Milliseconds until what the stream delivered at `position` (seconds, when known) is heard (0 when not given). */
  heardAfter?: (position: number | null) => number;
}): NowPlayingStore {
  const { scheduler, sendRequest, currentStation, playing, visible, statusReaders = pageStatusReaders } = deps;
  // The last poll's record, and whether the status server named a song in it.
  const polled = signal<Polled | null>(null);
  // The stream's own title now heard on the current station.
  const heard = signal<StreamSong | null>(null);
  const nowPlaying = computed<NowPlaying>(() => nowPlayingOf(polled.value, heard.value, currentStation.value) ?? INITIAL_NOW_PLAYING);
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
        setNowPlaying: (value, namesSong) => { polled.value = { value, namesSong }; },
        songSeen: ({ song, artist, cover }, namesSong) => {
          // A stream title heard meanwhile is the song unless the server names one.
          if (!namesSong && heard.peek()) return;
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
    polled.value = { value: stationFallback(station), namesSong: false };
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

  // The stream's titles: each for the stream now playing waits until it is heard. Another stream
  // forgets the last one and those still waiting.
  const waiting = new Set<ReturnType<Scheduler['setTimeout']>>();
  const forgetHeard = () => {
    for (const timer of waiting) scheduler.clearTimeout(timer);
    waiting.clear();
    heard.value = null;
    held = null;
  };
  const streamOf = (station: Station) => (station.streamUrl ? normalizeUrl(station.streamUrl.trim()) : '');
  let heardStream = streamOf(currentStation.peek());
  const stopFollowingStream = effect(() => {
    const stream = streamOf(currentStation.value);
    if (stream === heardStream) return;
    heardStream = stream;
    forgetHeard();
  });
  // While paused nothing is heard: the last title that came waits for play.
  let held: HostStreamTitle | null = null;
  const hear = (title: HostStreamTitle) => {
    const delay = Math.min(Math.max(deps.heardAfter?.(title.position) ?? 0, 0), MAX_HEARD_DELAY_MS);
    const timer = scheduler.setTimeout(() => {
      waiting.delete(timer);
      heard.value = { artist: title.artist, song: title.song };
    }, delay);
    waiting.add(timer);
  };
  const stopTitles = deps.onStreamTitle?.((title) => {
    if (disposed || title.stream !== heardStream) return;
    if (playing.peek()) hear(title);
    else held = title;
  });
  const stopHolding = effect(() => {
    if (!playing.value || !held) return;
    const title = held;
    held = null;
    if (title.stream === heardStream) hear(title);
  });
  // A stream title shown (no status song over it) enters the history like a status answer's.
  const shownStreamSong = computed(() => (heard.value && !polled.value?.namesSong ? heard.value : null));
  const stopHistory = effect(() => {
    const song = shownStreamSong.value;
    if (!song) return;
    const shown = nowPlaying.peek();
    history.value = addToHistory(history.peek(), { song: shown.song, artist: shown.artist, cover: shown.cover, time: historyTime(scheduler.now()) });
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
      stopTitles?.();
      stopFollowingStream();
      stopHolding();
      stopHistory();
      forgetHeard();
    },
  };
}
