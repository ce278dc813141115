// The page's access to the host: the installation identity, the window's minimize and close, the
// request helper, and what plays for the desktop's media controls with the controls' requests.
// Inside the host these cross the shell's script bridge; in a plain browser the identity and
// requests use the browser's own means and the window and media operations do nothing.
// This is the only module that touches window.__TUNORA_IPC__; the bridge client modules under
// bridge/ are loaded on first use (each its own chunk) and are never loaded in a browser.
import type { HostMediaRequest, NowPlayingReport, TunoraIpc } from './bridge/core';
import type { InstallationIdentity, RequestOptions, RequestResult } from './types';

export type { HostMediaRequest, NowPlayingReport };

declare global {
  interface Window {
    __TUNORA_IPC__?: TunoraIpc;
  }
}

/** The shell injects the bridge before the page's script runs, so one look at start suffices. */
const ipc: TunoraIpc | undefined = typeof window === 'undefined' ? undefined : window.__TUNORA_IPC__ ?? undefined;

export const hasHostBridge: boolean = ipc !== undefined;

const STORAGE_KEY = 'installationId';

/** A loader that runs once; a failed load may be tried again. */
function once<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | undefined;
  return () =>
    (pending ??= load().catch((error: unknown) => {
      pending = undefined;
      throw error;
    }));
}

const loadCore = once(async () => {
  if (!ipc) throw 'no host bridge';
  const core = await import('./bridge/core');
  core.attach(ipc);
  return core;
});

export const loadWindowBridge = once(() => loadCore().then(() => import('./bridge/window')));
/** For the update client. */
export const loadUpdaterBridge = once(() => loadCore().then(() => import('./bridge/updater')));
/** For the update client. */
export const loadProcessBridge = once(() => loadCore().then(() => import('./bridge/process')));

/**
 * The installation's id and whether this is its first run. In the host, the host's answer as it
 * came; in a browser, an id kept in page storage (an empty stored text counts as absent).
 * Rejects when the host or the storage fails.
 */
export async function getInstallationIdentity(): Promise<InstallationIdentity> {
  if (ipc) {
    const { invoke } = await loadCore();
    return invoke('get_installation_id', {});
  }
  const stored = localStorage.getItem(STORAGE_KEY);
  if (stored) return { installationId: stored, firstRun: false };
  const installationId = newInstallationId();
  localStorage.setItem(STORAGE_KEY, installationId);
  return { installationId, firstRun: true };
}

/** A random version-4 UUID when the browser has a cryptographic random source, else time and Math.random. */
export function newInstallationId(): string {
  const c: Crypto | undefined = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  if (c && typeof c.getRandomValues === 'function') {
    const b = c.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }
  return `${Date.now()}-${Math.random()}`;
}

/** Minimizes the page's window; does nothing without the host. Failures pass to the caller. */
export async function minimizeHostWindow(): Promise<void> {
  if (!ipc) return;
  const win = await loadWindowBridge();
  await win.minimize();
}

/** Closes the page's window, which ends the program; does nothing without the host. */
export async function closeHostWindow(): Promise<void> {
  if (!ipc) return;
  const win = await loadWindowBridge();
  await win.close();
}

/** Tells the host what plays, for the desktop's media controls; does nothing in a browser. */
export async function reportNowPlaying(report: NowPlayingReport): Promise<void> {
  if (!ipc) return;
  const { invoke } = await loadCore();
  await invoke('set_now_playing', report);
}

const MEDIA_ACTIONS = new Set(['play', 'pause', 'playPause', 'stop', 'next', 'previous']);

function isMediaRequest(payload: unknown): payload is HostMediaRequest {
  if (typeof payload !== 'object' || payload === null) return false;
  const { action, volume } = payload as { action?: unknown; volume?: unknown };
  return action === 'volume' ? typeof volume === 'number' && Number.isFinite(volume) : MEDIA_ACTIONS.has(action as string);
}

/**
 * Calls `handler` with each request of the desktop's media controls that the host passes on
 * (anything else the event carries is dropped); returns the function that stops it. In a browser
 * nothing ever arrives.
 */
export function onHostMediaRequest(handler: (request: HostMediaRequest) => void): () => void {
  if (!ipc?.listen) return () => {};
  return ipc.listen('media', (payload) => {
    if (isMediaRequest(payload)) handler(payload);
  });
}

function jsonOrText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/**
 * One HTTP request: through the host's `proxy_http` inside the host (any origin, no CORS), with
 * the browser's fetch otherwise. Resolves for every status; rejects when no response came.
 * The host passes back no headers, so there every body is tried as JSON.
 */
export async function sendRequest(options: RequestOptions): Promise<RequestResult> {
  const method = options.method ?? 'GET';
  const headers = options.headers ?? {};
  if (ipc) {
    const { invoke } = await loadCore();
    const args = options.body === undefined
      ? { url: options.url, method, headers }
      : { url: options.url, method, headers, body: options.body };
    const answer = await invoke('proxy_http', args);
    return { status: answer.status, statusText: '', headers: null, data: jsonOrText(answer.body), text: answer.body };
  }
  const response = await fetch(options.url, { method, headers, body: options.body });
  const text = await response.text();
  const isJson = (response.headers.get('Content-Type') ?? '').includes('application/json');
  return {
    status: response.status,
    statusText: response.statusText,
    headers: response.headers,
    data: isJson ? jsonOrText(text) : text,
    text,
  };
}
