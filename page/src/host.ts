// The page's access to the host: the installation identity, the window's minimize and close, the
// request helper, what plays for the desktop's media controls with the controls' requests, and the
// updater and process facilities for the update client. Inside the host these cross the shell's
// script bridge; in a plain browser the identity and requests use the browser's own means and the
// window and media operations do nothing.
// This is the only module that touches window.__TUNORA_IPC__; the bridge client modules under
// bridge/ are loaded on first use (each its own chunk) and are never loaded in a browser. Each
// adapter made by createHost holds its own bridge and loaded modules: the page has one (pageHost),
// a test makes its own over a fake bridge.
import type { BarFrame, HostMediaRequest, HostStreamTitle, NowPlayingReport, TunoraIpc } from './bridge/core';
import type { ProcessFacility } from './bridge/process';
import type { UpdaterFacility } from './bridge/updater';
import { lazyModule } from './lazy';
import type { InstallationIdentity, RequestOptions, RequestResult } from './types';

export type { BarFrame, HostMediaRequest, HostStreamTitle, NowPlayingReport, TunoraIpc };

declare global {
  interface Window {
    __TUNORA_IPC__?: TunoraIpc;
  }
}

export interface Host {
  /** Whether the page runs inside the host (the shell's bridge was there when the adapter was made). */
  hasBridge: boolean;
  /**
   * The installation's id and whether this is its first run. In the host, the host's answer as it
   * came; in a browser, an id kept in page storage (an empty stored text counts as absent).
   * Rejects when the host or the storage fails.
   */
  getInstallationIdentity(): Promise<InstallationIdentity>;
  /** Minimizes the page's window; does nothing without the host. Failures pass to the caller. */
  minimizeWindow(): Promise<void>;
  /** Closes the page's window, which ends the program; does nothing without the host. */
  closeWindow(): Promise<void>;
  /**
   * Has the window draw `frame`'s bars over the page in place of the last ones (the level meter's
   * frames, where the window can). Rejects without the host and where the window cannot.
   */
  drawBars(frame: BarFrame): Promise<void>;
  /** Tells the host what plays, for the desktop's media controls; does nothing in a browser. */
  reportNowPlaying(report: NowPlayingReport): Promise<void>;
  /**
   * Calls `handler` with each request of the desktop's media controls that the host passes on
   * (anything else the event carries is dropped); returns the function that stops it. In a
   * browser nothing ever arrives.
   */
  onMediaRequest(handler: (request: HostMediaRequest) => void): () => void;
  /**
   * The address the audio element plays a station's stream from. Inside the host, the host's
   * stream relay on 127.0.0.1, which reads the stream's own titles; rejects with the host's text
   * when it will not fetch the address. In a browser, the address itself.
   */
  streamSource(url: string): Promise<string> | string;
  /**
   * Calls `handler` with each new title of the stream the host relays; returns the function that
   * stops it. In a browser nothing ever arrives.
   */
  onStreamTitle(handler: (title: HostStreamTitle) => void): () => void;
  /**
   * One HTTP request: through the host's `proxy_http` inside the host (any origin, no CORS), with
   * the browser's fetch otherwise. Resolves for every status; rejects when no response came.
   * The host passes back no headers, so there every body is tried as JSON.
   */
  sendRequest(options: RequestOptions): Promise<RequestResult>;
  /** The updater facility, loaded on first use; rejects without the host. */
  loadUpdater(): Promise<UpdaterFacility>;
  /** The process facility, loaded on first use; rejects without the host. */
  loadProcess(): Promise<ProcessFacility>;
}

// Loaded on first use: the request helper, and the browser's installation identity.
const requestModule = lazyModule(() => import('./send-request'));
const identityModule = lazyModule(() => import('./browser-identity'));

/** An adapter over the given bridge object, or a browser's adapter without one. */
export function createHost(ipc: TunoraIpc | undefined): Host {
  const core = lazyModule(() => (ipc
    ? import('./bridge/core').then((m) => m.connect(ipc))
    : Promise.reject('no host bridge')));
  // Each facility module loads after the command module and is handed its invoke.
  const windowBridge = lazyModule(() => core.load().then((invoke) =>
    import('./bridge/window').then((m) => m.windowFacility(invoke))));
  const updaterBridge = lazyModule(() => core.load().then((invoke) =>
    import('./bridge/updater').then((m) => m.updaterFacility(invoke))));
  const processBridge = lazyModule(() => core.load().then((invoke) =>
    import('./bridge/process').then((m) => m.processFacility(invoke))));

  return {
    hasBridge: !!ipc,
    async getInstallationIdentity() {
      if (ipc) return (await core.load())('get_installation_id', {});
      return (await identityModule.load()).browserIdentity();
    },
    async minimizeWindow() {
      if (ipc) await (await windowBridge.load()).minimize();
    },
    async closeWindow() {
      if (ipc) await (await windowBridge.load()).close();
    },
    async drawBars(frame) {
      if (!ipc) throw 'no host bridge';
      await (await windowBridge.load()).drawBars(frame);
    },
    async reportNowPlaying(report) {
      if (ipc) await (await core.load())('set_now_playing', report);
    },
    onMediaRequest(handler) {
      if (!ipc?.listen) return () => {};
      return ipc.listen('media', (payload) => {
        if (isMediaRequest(payload)) handler(payload);
      });
    },
    streamSource(url) {
      if (!ipc) return url;
      // A host that answers no address of its own leaves the element to play the station itself.
      return core.load().then((invoke) => invoke('relay_stream', { url }))
        .then((answer) => (typeof answer?.url === 'string' && answer.url !== '' ? answer.url : url));
    },
    onStreamTitle(handler) {
      if (!ipc?.listen) return () => {};
      return ipc.listen('streamTitle', (payload) => {
        if (isStreamTitle(payload)) handler(payload);
      });
    },
    async sendRequest(options) {
      const { sendRequest } = await requestModule.load();
      return sendRequest(ipc ? await core.load() : undefined, options);
    },
    loadUpdater: updaterBridge.load,
    loadProcess: processBridge.load,
  };
}

/** The page's adapter. The shell injects the bridge before the page's script runs, so one look at start suffices. */
export const pageHost: Host = createHost(typeof window === 'undefined' ? undefined : window.__TUNORA_IPC__);

const MEDIA_ACTIONS = new Set(['play', 'pause', 'playPause', 'stop', 'next', 'previous']);

function isMediaRequest(payload: unknown): payload is HostMediaRequest {
  if (typeof payload !== 'object' || payload === null) return false;
  const { action, volume } = payload as { action?: unknown; volume?: unknown };
  return action === 'volume' ? typeof volume === 'number' && Number.isFinite(volume) : MEDIA_ACTIONS.has(action as string);
}

function isStreamTitle(payload: unknown): payload is HostStreamTitle {
  if (typeof payload !== 'object' || payload === null) return false;
  const fields = payload as Record<string, unknown>;
  return ['stream', 'title', 'artist', 'song'].every((name) => typeof fields[name] === 'string') &&
    (fields.position === null || (typeof fields.position === 'number' && Number.isFinite(fields.position)));
}
