// The page's media session: publishes the current station, song, artist and artwork with the
// play, pause, stop, next and previous handlers through the browser's Media Session API (where the
// web view has one), tells the host what plays for the desktop's media controls, and carries out
// the requests of those controls. Next and previous are the card's next and previous station.
import { effect } from '@preact/signals';
import { pageHost, type HostMediaRequest, type NowPlayingReport } from './host';
import { stationFallback } from './metadata/fallback';
import { INITIAL_NOW_PLAYING } from './metadata/store';
import type { PlayerModel } from './model';

export interface MediaSessionDeps {
  /** navigator.mediaSession by default; absent where the browser has none. */
  mediaSession?: MediaSession;
  createMetadata?: (init: MediaMetadataInit) => MediaMetadata;
  report?: (report: NowPlayingReport) => Promise<void>;
  onHostRequest?: (handler: (request: HostMediaRequest) => void) => () => void;
}

const isWebAddress = (url: string | undefined): url is string => !!url && /^https?:\/\//i.test(url);

/**
 * What plays now. While the card shows placeholders (the start texts, or the station's own texts
 * until a song is known) the song is the station's name with no artist: neither is a song. The
 * picture is the song's cover, else the station's logo, when either is a web address.
 */
export function nowPlayingReport(model: PlayerModel): NowPlayingReport {
  const station = model.currentStation.value;
  const now = model.nowPlaying.value;
  const fallback = stationFallback(station);
  const known = now !== INITIAL_NOW_PLAYING && !(now.artist === fallback.artist && now.song === fallback.song);
  const logo = typeof station.logo === 'string' ? station.logo : undefined;
  return {
    station: station.name,
    title: known ? now.song : station.name,
    artist: known ? now.artist : '',
    artUrl: [now.cover, logo].find(isWebAddress) ?? '',
    playing: model.playing.value,
    volume: model.volume.value,
  };
}

/** Starts publishing; returns the function that stops it and removes the handlers. */
export function startMediaSession(model: PlayerModel, deps: MediaSessionDeps = {}): () => void {
  const session = 'mediaSession' in deps ? deps.mediaSession : globalThis.navigator?.mediaSession;
  const createMetadata = deps.createMetadata
    ?? (typeof MediaMetadata === 'function' ? (init: MediaMetadataInit) => new MediaMetadata(init) : undefined);
  const report = deps.report ?? pageHost.reportNowPlaying;

  const handlers: [MediaSessionAction, () => void][] = [
    ['play', () => model.setPlaying(true)],
    ['pause', () => model.setPlaying(false)],
    ['stop', () => model.setPlaying(false)],
    ['nexttrack', () => model.nextStation()],
    ['previoustrack', () => model.previousStation()],
  ];
  const setHandlers = (on: boolean) => {
    for (const [action, handler] of handlers) {
      try {
        session?.setActionHandler(action, on ? handler : null);
      } catch {
        // an action this browser does not know
      }
    }
  };
  setHandlers(true);

  let last = '';
  const stopPublishing = effect(() => {
    const now = nowPlayingReport(model);
    const text = JSON.stringify(now);
    if (text === last) return;
    const before = last ? (JSON.parse(last) as NowPlayingReport) : undefined;
    last = text;
    if (session) {
      const changed = !before || before.title !== now.title || before.artist !== now.artist
        || before.station !== now.station || before.artUrl !== now.artUrl;
      if (changed && createMetadata) {
        session.metadata = createMetadata({
          title: now.title,
          artist: now.artist,
          album: now.station,
          artwork: now.artUrl ? [{ src: now.artUrl }] : [],
        });
      }
      session.playbackState = now.playing ? 'playing' : 'paused';
    }
    report(now).catch(() => {
      // the desktop's controls show the previous state until the next change
    });
  });

  const stopListening = (deps.onHostRequest ?? pageHost.onMediaRequest)((request) => {
    switch (request.action) {
      case 'play': return model.setPlaying(true);
      case 'pause':
      case 'stop': return model.setPlaying(false);
      case 'playPause': return model.setPlaying(!model.playing.peek());
      case 'next': return model.nextStation();
      case 'previous': return model.previousStation();
      case 'volume': return model.setVolume(Math.min(1, Math.max(0, request.volume)));
    }
  });

  return () => {
    stopPublishing();
    stopListening();
    setHandlers(false);
  };
}
