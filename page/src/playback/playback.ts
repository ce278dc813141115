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
  network?: NetworkEvents;
}): Playback {
  const { scheduler, currentStation } = deps;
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
    if (!audio.src) return;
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
    const from = withoutTrailingSlash(audio.src);
    const to = withoutTrailingSlash(target);
    if (from === to) {
      console.log('🔄 Stream URL nije promenjen, preskačem');
      return;
    }
    console.log('🔄 Menjam stream URL:', { from, to });
    // A resume or reconnect still waiting means the user is listening, though the element is
    // paused; so does the flag turned on before the element had any source.
    const wasPlaying = !audio.paused || resumeWait.pending() || reconnect.pending() || (playing.peek() && from === '');
    resumeWait.cancel();
    reconnect.reset();
    if (!audio.paused) audio.pause();
    audio.src = target;
    if (wasPlaying) resumeWait.start();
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
