// Command invocation across the host's script bridge. Loaded on first use by the host adapter,
// which connects it to the bridge object; the window, updater and process modules are handed the
// connected invoke.
import type { InstallationIdentity } from '../types';

/** The object the shell puts on the page's window before the page's script runs. */
export interface TunoraIpc {
  /** Resolves with the host's answer; rejects with the host's error text (a plain string). */
  invoke(name: string, args?: unknown): Promise<unknown>;
  /** Calls `handler` with the payload of each `event` the host sends; returns the remover. */
  listen?(event: string, handler: (payload: unknown) => void): () => void;
}

/** What the page tells the host plays, for the desktop's media controls. */
export interface NowPlayingReport {
  station: string;
  title: string;
  artist: string;
  /** An absolute http(s) address of the picture, or empty. */
  artUrl: string;
  playing: boolean;
  /** 0..1 */
  volume: number;
}

/** A request of the desktop's media controls, as the host passes it on (the event "media"). */
export type HostMediaRequest =
  | { action: 'play' | 'pause' | 'playPause' | 'stop' | 'next' | 'previous' }
  | { action: 'volume'; volume: number };

/**
 * A title read from the stream the host relays (the event "streamTitle"): `stream` is the
 * station's address as the page handed it to `relay_stream`, `artist` empty when the title names
 * none.
 */
export interface HostStreamTitle {
  stream: string;
  title: string;
  artist: string;
  song: string;
  /**
   * Seconds of audio the element had been sent from this source when the title came (by the
   * station's announced bit rate); null when the station announces none.
   */
  position: number | null;
}

/** What the host answers for `proxy_http`: the status and the body decoded to text. */
export interface ProxyResponse {
  status: number;
  body: string;
}

/** What the updater answers when a newer version is offered; passed back unchanged to install it. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

/**
 * Bars for the window to draw over the page, in the page's CSS pixels: the box is painted whole
 * in `background` (the page's opaque colour there), then the bars over it. No bars: the window
 * draws none from then on and leaves the pixels to the page's next frame.
 */
export interface BarFrame {
  box?: { x: number; y: number; width: number; height: number };
  /** '#rrggbb' */
  background?: string;
  /** 0..1, for the bars as one group */
  opacity?: number;
  bars: { x: number; y: number; width: number; height: number; color: string }[];
}

type NoArgs = Record<string, never>;

/** Every name the page calls across the bridge, with its arguments and its answer. */
export interface BridgeCalls {
  get_installation_id: { args: NoArgs; result: InstallationIdentity };
  proxy_http: {
    args: { url: string; method: string; headers: Record<string, string>; body?: string };
    result: ProxyResponse;
  };
  set_now_playing: { args: NowPlayingReport; result: null };
  /** The address the audio element plays the station's stream from: the host's stream relay. */
  relay_stream: { args: { url: string }; result: { url: string } };
  'window.minimize': { args: NoArgs; result: null };
  'window.close': { args: NoArgs; result: null };
  'window.drawBars': { args: BarFrame; result: null };
  /** Null when no newer version is offered. */
  'updater.check': { args: NoArgs; result: UpdateHandle | null };
  'updater.downloadAndInstall': { args: { rid: number }; result: null };
  'process.restart': { args: NoArgs; result: null };
}

export type BridgeCall = keyof BridgeCalls;

/** One typed call across the bridge: resolves with the host's answer, rejects with its error text. */
export type Invoke = <K extends BridgeCall>(name: K, args: BridgeCalls[K]['args']) => Promise<BridgeCalls[K]['result']>;

/** The typed calls over the given bridge object. */
export function connect(ipc: TunoraIpc): Invoke {
  return (name, args) => ipc.invoke(name, args) as Promise<never>;
}
