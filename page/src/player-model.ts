// Assembles the player model from its stores; start() sets off what runs for the page's whole life:
// the stream switching, the directory refresh and the one usage event of this start. The service
// calls load with the first of them.
import { signal, type ReadonlySignal, type Signal } from '@preact/signals';
import { createCatalogue } from './catalogue';
import { pageHost, type Host } from './host';
import { lazyModule } from './lazy';
import { createNowPlaying } from './metadata/store';
import type { PlayerModel } from './model';
import { createPlayback, type AudioLike } from './playback/playback';
import { browserScheduler, type Scheduler } from './scheduler';
import { documentVisible } from './visibility';
import type { Banner, RequestOptions, RequestResult } from './types';

/** The service calls (service.ts): first needed after the first frame, so a chunk of their own. */
const serviceModule = lazyModule(() => import('./service'));

export interface PlayerModelDeps {
  scheduler?: Scheduler;
  audio?: AudioLike;
  fetchStationDirectory?: () => Promise<unknown>;
  sendUsageEvent?: () => Promise<void>;
  sendRequest?: (options: RequestOptions) => Promise<RequestResult>;
  minimizeWindow?: () => Promise<void>;
  closeWindow?: () => Promise<void>;
  visible?: ReadonlySignal<boolean>;
  streamSource?: Host['streamSource'];
  onStreamTitle?: Host['onStreamTitle'];
}

/** The banner list is handed out writable: the engagement features fill it. */
export function createPlayerModel(deps: PlayerModelDeps = {}): PlayerModel & {
  banners: Signal<Banner[]>;
  /** Starts the stream switching, then the directory refresh and the usage event (once). */
  start(): void;
  dispose(): void;
} {
  const scheduler = deps.scheduler ?? browserScheduler;
  const catalogue = createCatalogue({
    scheduler,
    fetchStationDirectory: deps.fetchStationDirectory ?? (() => serviceModule.load().then((service) => service.fetchStationDirectory())),
  });
  const playback = createPlayback({
    scheduler,
    currentStation: catalogue.currentStation,
    audio: deps.audio,
    streamSource: deps.streamSource ?? pageHost.streamSource,
  });

  const now = createNowPlaying({
    scheduler,
    sendRequest: deps.sendRequest ?? pageHost.sendRequest,
    currentStation: catalogue.currentStation,
    playing: playback.playing,
    visible: deps.visible ?? documentVisible(),
    onStreamTitle: deps.onStreamTitle ?? pageHost.onStreamTitle,
    heardAfter: playback.heardAfter,
  });

  const banners = signal<Banner[]>([]);
  const minimize = deps.minimizeWindow ?? pageHost.minimizeWindow;
  const close = deps.closeWindow ?? pageHost.closeWindow;

  let started = false;
  return {
    stations: catalogue.stations,
    currentStation: catalogue.currentStation,
    playing: playback.playing,
    volume: playback.volume,
    nowPlaying: now.nowPlaying,
    history: now.history,
    banners,
    tick: now.tick,
    setPlaying: playback.setPlaying,
    setVolume: playback.setVolume,
    nextStation: catalogue.nextStation,
    previousStation: catalogue.previousStation,
    selectStation: catalogue.selectStation,
    minimizeWindow: () => void minimize(),
    closeWindow: () => void close(),
    start() {
      if (started) return;
      started = true;
      playback.start();
      catalogue.start();
      void (deps.sendUsageEvent ?? (() => serviceModule.load().then((service) => service.sendUsageEvent(),
        (error: unknown) => console.error('Error sending usage event:', error))))();
    },
    dispose() {
      now.dispose();
      playback.dispose();
      catalogue.dispose();
    },
  };
}
