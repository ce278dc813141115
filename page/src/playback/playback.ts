// The playback controller: the page's one audio element, the playing flag and the volume. It
// points the element at the current station's stream, plays and pauses it with the flag, carries
// playback over a change of station, and reconnects a stream that breaks, or stands still, for as
// long as the flag is on (at once when the system reports the network back).
import { effect, signal, type ReadonlySignal } from '@preact/signals';
import type { Scheduler } from '../scheduler';
import type { Station } from '../types';
import { normalizeUrl } from '../url';
import { createProgressWatch } from './progress-watch';
import { createReconnect } from './reconnect';
import { createResumeWait } from './resume';

/** The part of HTMLAudioElement the controller uses (tests hand in a fake). */
export type AudioLike = Pick<
  HTMLAudioElement,
  'src' | 'preload' | 'volume' | 'paused' | 'readyState' | 'currentTime' | 'play' | 'pause' | 'addEventListener' | 'removeEventListener'
>;

export interface Playback {
  playing: ReadonlySignal<boolean>;
  /**
   * How long, in milliseconds, until what the stream delivered now is heard. `position` is where
   * it lies in the present source's audio, in seconds, when the host knows it: the wait is what
   * lies between the element's position and it. Otherwise the time the element holds buffered
   * ahead of its position (0 when it says nothing, as a live stream in WebKitGTK does).
   */
  heardAfter(position?: number | null): number;
  volume: ReadonlySignal<number>;
  setPlaying(on: boolean): void;
  setVolume(volume: number): void;
  /**
   * Points the element at the current station's stream and follows the station from then on.
   * The first source starts the web view's media framework, which holds the page's thread for
   * a good part of a second: the page calls this once its first frame is on screen.
   */
  start(): void;
  dispose(): void;
}

const withoutTrailingSlash = (url: string) => (url.endsWith('/') ? url.slice(0, -1) : url);

/** Where the system reports the network back ("online"): the window, unless a test hands in another. */
export type NetworkEvents = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export function createPlayback(deps: {
  scheduler: Scheduler;
  currentStation: ReadonlySignal<Station>;
  audio?: AudioLike;
  /**
   * The source the element plays a stream address from (the address itself when not given): the
   * host relays the stream and answers its own address, after a moment.
   */
  streamSource?: (url: string) => Promise<string> | string;
  network?: NetworkEvents;
}): Playback {
  const { scheduler, currentStation, streamSource = (url: string) => url } = deps;
  const network: NetworkEvents | undefined = deps.network ?? (typeof window === 'undefined' ? undefined : window);
  const audio: AudioLike = deps.audio ?? new Audio();
  const playing = signal(false);
  const volume = signal(0.5);
  audio.preload = 'auto';
  audio.volume = volume.peek();

  // Each play request of the flag gets a number, so that the refusal of one superseded by a later
  // pause/play pair does not turn the flag off under the newer request.
  let playRequest = 0;
  // The reconnect state of the present source (see streamBroke).
  const reconnect = createReconnect(scheduler);
  // While the flag is on: a source whose position stands still, with no wait of ours pending, is
  // a broken stream too (the element may say nothing about a connection that went quiet).
  const progress = createProgressWatch(
    audio,
    scheduler,
    () => audio.src !== '' && !reconnect.pending() && !resumeWait.pending(),
    () => streamBroke(new Event('stalled')),
  );

  // A source asked for and not yet given to the element: the flag's changes wait for it.
  let switching = 0; // counts switches; the answer of an older one is dropped
  let sourcePending = false;
  let pendingTarget = '';
  // The stream address the element plays when its source is another address (the relay's).
  let relayed: { target: string; src: string } | null = null;

  // The flag's change, applied to the element (only when it has a source).
  const applyFlag = (on: boolean) => {
    if (on === playing.peek()) return;
    playing.value = on;
    if (on) progress.start();
    else {
      progress.stop();
      resumeWait.cancel();
      reconnect.reset();
    }
    if (!audio.src || sourcePending) return;
    if (on) {
      const request = ++playRequest;
      audio.play().catch((error: unknown) => {
        console.error('Play error:', error);
        if (request === playRequest) applyFlag(false);
      });
    } else {
      playRequest++;
      audio.pause();
    }
  };

  // A resume waiting for the new stream after a station change.
  const resumeWait = createResumeWait(audio, scheduler, () => {
    if (!playing.peek()) return;
    console.log('▶️ Stream spreman, pokrećem reprodukciju');
    const request = ++playRequest;
    audio.play().catch((error: unknown) => {
      console.error('❌ Play error:', error);
      if (request === playRequest) applyFlag(false);
    });
  });

  const switchStream = (station: Station) => {
    if (!station.streamUrl) return;
    const target = normalizeUrl(station.streamUrl.trim());
    // The stream on its way counts as the element's, and the relay's address as the station's.
    const from = withoutTrailingSlash(
      sourcePending ? pendingTarget : relayed && relayed.src === audio.src ? relayed.target : audio.src);
    const to = withoutTrailingSlash(target);
    if (from === to) {
      console.log('🔄 Stream URL nije promenjen, preskačem');
      return;
    }
    console.log('🔄 Menjam stream URL:', { from, to });
    // A resume or reconnect still waiting means the user is listening, though the element is
    // paused; so does the flag turned on before the element had any source.
    const wasPlaying = !audio.paused || resumeWait.pending() || reconnect.pending() || sourcePending ||
      (playing.peek() && from === '');
    resumeWait.cancel();
    reconnect.reset();
    if (!audio.paused) audio.pause();
    const mine = ++switching;
    const apply = (src: string) => {
      if (mine !== switching || disposed) return;
      sourcePending = false;
      relayed = src === target ? null : { target, src };
      audio.src = src;
      // The flag may have come on while the source was on its way.
      if (wasPlaying || (relayed && playing.peek())) resumeWait.start();
    };
    const source = streamSource(target);
    if (typeof source === 'string') return apply(source);
    sourcePending = true;
    pendingTarget = target;
    source.then(apply, (error: unknown) => {
      if (mine !== switching || disposed) return;
      sourcePending = false;
      console.error('❌ Stream source error:', error);
      applyFlag(false);
    });
  };

  // A stream that fails, ends or stands still while the user listens: try the same source again
  // with growing waits (capped), for as long as the flag is on; any success resets the count. The
  // flag stays on meanwhile: the listener still wants the station, and a pause ends the tries.
  const streamBroke = (event: Event) => {
    if (!playing.peek() || !reconnect.wanted()) return;
    resumeWait.cancel();
    const retry = () => {
      if (!playing.peek()) return;
      const src = audio.src;
      audio.src = src;
      const request = ++playRequest;
      audio.play().catch(() => {
        if (request === playRequest) streamBroke(new Event('error'));
      });
    };
    reconnect.schedule(event.type, retry);
  };

  // The system reports the network back: a try that waits for its time is made at once.
  const networkBack = () => {
    if (!playing.peek() || !reconnect.pending()) return;
    console.log('🌐 Mreža je ponovo dostupna - povezujem se odmah');
    reconnect.hurry();
  };
  network?.addEventListener('online', networkBack);

  const listeners: [string, (event: Event) => void][] = [
    ['waiting', () => console.log('⏳ Audio waiting (buffering)...')],
    ['canplay', () => console.log('✅ Audio can play')],
    [
      'playing',
      () => {
        reconnect.playing();
        console.log('▶️ Audio playing');
      },
    ],
    [
      'stalled',
      () => {
        console.warn('⚠️ Audio stalled - pokušavam resume...');
        if (!audio.paused) audio.play().catch((error: unknown) => console.error('Resume error:', error));
      },
    ],
    ['suspend', () => console.warn('⚠️ Audio suspended')],
    ['error', streamBroke],
    ['ended', streamBroke],
  ];
  for (const [type, listener] of listeners) audio.addEventListener(type, listener);

  // Stream switching, once started: at once, then whenever the current station's id or stream
  // address changes.
  let lastKey: [Station['id'], string] | null = null;
  let stopSwitching: (() => void) | undefined;
  let disposed = false;

  return {
    playing,
    heardAfter(position) {
      if (typeof position === 'number') return Math.max(0, (position - audio.currentTime) * 1000);
      const buffered = (audio as Partial<HTMLMediaElement>).buffered;
      if (!buffered || buffered.length === 0) return 0;
      return Math.max(0, (buffered.end(buffered.length - 1) - audio.currentTime) * 1000);
    },
    volume,
    setPlaying: applyFlag,
    setVolume(v) {
      volume.value = v;
      audio.volume = v;
    },
    start() {
      if (stopSwitching || disposed) return;
      stopSwitching = effect(() => {
        const station = currentStation.value;
        if (lastKey && lastKey[0] === station.id && lastKey[1] === station.streamUrl) return;
        lastKey = [station.id, station.streamUrl];
        switchStream(station);
      });
    },
    dispose() {
      disposed = true;
      switching++;
      progress.stop();
      stopSwitching?.();
      resumeWait.cancel();
      reconnect.reset();
      for (const [type, listener] of listeners) audio.removeEventListener(type, listener);
      network?.removeEventListener('online', networkBack);
      audio.pause();
      audio.src = '';
    },
  };
}
