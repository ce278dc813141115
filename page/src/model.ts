// The player model as views see it: small stores of signals plus the user's actions.
// createPlayerModel (in app wiring) assembles it from the catalogue, playback and now-playing
// stores; views read the signals and call the actions, nothing else.
import type { ReadonlySignal } from '@preact/signals';
import type { Banner, HistoryEntry, NowPlaying, Station } from './types';

export interface PlayerModel {
  /** The whole station list (directory or built-ins), in service order. */
  stations: ReadonlySignal<Station[]>;
  currentStation: ReadonlySignal<Station>;
  /** On while the user wants sound. */
  playing: ReadonlySignal<boolean>;
  /** 0..1, initially 0.5. */
  volume: ReadonlySignal<number>;
  nowPlaying: ReadonlySignal<NowPlaying>;
  /** Newest first, at most 50. */
  history: ReadonlySignal<HistoryEntry[]>;
  /** Empty until the engagement features fill it. */
  banners: ReadonlySignal<Banner[]>;
  /** Counts up every 150 ms while playing: the card re-renders on it (the level meter). */
  tick: ReadonlySignal<number>;

  setPlaying(on: boolean): void;
  setVolume(volume: number): void;
  nextStation(): void;
  previousStation(): void;
  selectStation(station: Station): void;
  minimizeWindow(): void;
  closeWindow(): void;
}
