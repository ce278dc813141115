// The playback controller's tests' fixture: a controller over a fake audio element and fake
// timers, made anew for each test.
import { signal, type Signal } from '@preact/signals';
import { afterEach, beforeEach, vi } from 'vitest';
import { createPlayback, type AudioLike, type Playback } from '../playback/playback';
import type { Station } from '../types';
import { FakeAudio, globalScheduler, recordConsole, settle } from './core-fakes';

export const station = (id: Station['id'], streamUrl: string): Station => ({ id, name: `S${id}`, streamUrl });
export const A = station(1, 'http://a.example:8000/live');
export const B = station(2, 'http://b.example/stream');

export interface PlaybackFixture {
  audio: FakeAudio;
  current: Signal<Station>;
  playback: Playback;
  log: ReturnType<typeof recordConsole>;
  /** Where the test reports the network back ("online"). */
  network: EventTarget;
  /** Makes the controller over `first` and starts it. */
  create(first?: Station): void;
  /** Plays and lets the element report that it plays. */
  startPlaying(): Promise<void>;
}

/** Registers the fixture's set-up and tear-down around each test of the calling file or block. */
export function playbackFixture(): PlaybackFixture {
  const f = {
    create(first: Station = A) {
      f.current = signal(first);
      f.playback = createPlayback({
        scheduler: globalScheduler, currentStation: f.current, audio: f.audio as unknown as AudioLike, network: f.network,
      });
      f.playback.start();
    },
    async startPlaying() {
      f.playback.setPlaying(true);
      await settle();
      f.audio.readyState = 4;
      f.audio.fire('playing');
    },
  } as PlaybackFixture;
  beforeEach(() => {
    vi.useFakeTimers();
    f.log = recordConsole();
    f.audio = new FakeAudio();
    f.network = new EventTarget();
  });
  afterEach(() => {
    f.playback.dispose();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return f;
}
