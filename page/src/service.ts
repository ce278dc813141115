// The maker's HTTP JSON service: station directory, banners, station proposals, the usage event
// and the contact address. Called with the page's own fetch (never through the host), with no
// headers besides the JSON content type of the POST calls, no credentials and no retries; the
// service allows the page's origin by CORS. Bodies are compact JSON with their keys in a fixed order.
// Every call goes through serviceFetch, which bounds its time and the size of its answer.
import { normalizeUrl } from './url';
import { getInstallationIdentity } from './host';
import { browserScheduler, type Scheduler } from './scheduler';
import type { Banner } from './types';

/** The service's root, without a trailing slash; fixed when the page is built. */
export const serviceBaseUrl: string = __SERVICE_BASE_URL__;

/** The program's version as the page reports it. */
export const APP_VERSION = '1.0.0';

/** The form's fields of a station proposal, as typed. */
export interface StationForm {
  name: string;
  streamUrl: string;
  apiUrl: string;
  apiType: string;
  username: string;
  genre: string;
  quality: string;
  accent: string;
  listeners: string;
}

/** A station proposal as sent: the form's fields (addresses completed) and the time of sending. */
export interface StationSubmission extends StationForm {
  createdAt: number;
}

export type SubmitOutcome =
  | { outcome: 'accepted'; message?: string }
  | { outcome: 'refused'; message?: string }
  | { outcome: 'failed' };

/** A service call must be answered completely within this time, body included. */
export const SERVICE_TIME_LIMIT_MS = 15_000;
/** The largest answer body a service call reads; a larger one fails before it is parsed. */
export const SERVICE_ANSWER_LIMIT_BYTES = 4 * 1024 * 1024;

/** Statuses whose response may not carry a body. */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/**
 * fetch of serviceBaseUrl + path, bounded: the whole answer (headers and body) must arrive within
 * SERVICE_TIME_LIMIT_MS and its body may not exceed SERVICE_ANSWER_LIMIT_BYTES; past either limit
 * the request is aborted (its connection freed) and the call rejects with a plain error. The
 * answer comes back as a Response holding the body read so far, to be parsed by the caller.
 * Failures of fetch itself reject unchanged. The time limit runs on the given scheduler.
 */
export async function serviceFetch(path: string, init: RequestInit = {}, scheduler: Scheduler = browserScheduler): Promise<Response> {
  const controller = new AbortController();
  let timer: number | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = scheduler.setTimeout(() => {
      reject(new Error(`No answer from the service within ${SERVICE_TIME_LIMIT_MS / 1000} s`));
      controller.abort();
    }, SERVICE_TIME_LIMIT_MS);
  });
  try {
    return await Promise.race([receive(serviceBaseUrl + path, { ...init, signal: controller.signal }, controller), expired]);
  } finally {
    scheduler.clearTimeout(timer);
  }
}

async function receive(url: string, init: RequestInit, controller: AbortController): Promise<Response> {
  const response = await fetch(url, init);
  const body = await readBody(response, () => controller.abort());
  const { status, statusText, headers } = response;
  return new Response(NULL_BODY_STATUSES.has(status) ? null : body, { status, statusText, headers });
}

/** The answer's body, at most SERVICE_ANSWER_LIMIT_BYTES; over that, abort() and reject. */
async function readBody(response: Response, abort: () => void): Promise<Uint8Array<ArrayBuffer>> {
  const tooLarge = () => {
    abort();
    return new Error(`The service answered more than ${SERVICE_ANSWER_LIMIT_BYTES / (1024 * 1024)} MiB`);
  };
  if (Number(response.headers.get('Content-Length')) > SERVICE_ANSWER_LIMIT_BYTES) throw tooLarge();
  if (!response.body) return new Uint8Array(0);
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > SERVICE_ANSWER_LIMIT_BYTES) {
      reader.cancel().catch(() => {});
      throw tooLarge();
    }
    chunks.push(value);
  }
  const body = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    body.set(chunk, at);
    at += chunk.byteLength;
  }
  return body;
}

const JSON_HEADERS = { 'Content-Type': 'application/json' };

function postJson(path: string, body: string): Promise<Response> {
  return serviceFetch(path, { method: 'POST', headers: JSON_HEADERS, body });
}

/** The directory answer as it came; the catalogue's refresh reads its `stations`. Rejects on failure. */
export async function fetchStationDirectory(): Promise<unknown> {
  const response = await serviceFetch('/api/stations');
  if (!response.ok) throw new Error('Failed to fetch stations');
  return response.json();
}

/**
 * The banners to show: a new list (possibly empty), null for "keep what you have" (the answer
 * lacks `success` true or a list), or the empty list after a failure, which is written to the console.
 */
export async function fetchBanners(): Promise<Banner[] | null> {
  try {
    const response = await serviceFetch('/api/banners');
    if (!response.ok) throw new Error('Failed to fetch banners');
    const answer = await response.json();
    if (answer?.success === true && Array.isArray(answer.banners)) return answer.banners as Banner[];
    return null;
  } catch (error) {
    console.error('Error fetching banners:', error);
    return [];
  }
}

/** The proposal body: the addresses trimmed and completed, stamped with the time of sending. */
export function buildStationSubmission(form: StationForm, createdAt: number): StationSubmission {
  return {
    name: form.name,
    streamUrl: normalizeUrl(form.streamUrl.trim()),
    apiUrl: normalizeUrl(form.apiUrl.trim()),
    apiType: form.apiType,
    username: form.username,
    genre: form.genre,
    quality: form.quality,
    accent: form.accent,
    listeners: form.listeners,
    createdAt,
  };
}

function messageOf(answer: unknown): { message?: string } {
  const message = (answer as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? { message } : {};
}

/** Accepted or refused by the service (with its message, if any), or failed (no JSON answer). */
export async function submitStation(submission: StationSubmission): Promise<SubmitOutcome> {
  const s = submission;
  const body = JSON.stringify({
    name: s.name,
    streamUrl: s.streamUrl,
    apiUrl: s.apiUrl,
    apiType: s.apiType,
    username: s.username,
    genre: s.genre,
    quality: s.quality,
    accent: s.accent,
    listeners: s.listeners,
    createdAt: s.createdAt,
  });
  try {
    const response = await postJson('/api/stations/submit', body);
    const answer: unknown = await response.json();
    const success = (answer as { success?: unknown } | null)?.success === true;
    return { outcome: response.ok && success ? 'accepted' : 'refused', ...messageOf(answer) };
  } catch (error) {
    console.error('Error submitting station:', error);
    return { outcome: 'failed' };
  }
}

/** Sends the start's usage event; nothing of the answer is used and failures only reach the console. */
export async function sendUsageEvent(): Promise<void> {
  try {
    const { installationId, firstRun } = await getInstallationIdentity();
    const body = JSON.stringify({
      installationId,
      firstRun,
      event: firstRun ? 'installation' : 'app_start',
      appVersion: APP_VERSION,
      platform: 'desktop',
      arch: '',
    });
    await postJson('/api/track', body);
  } catch (error) {
    console.error('Error sending usage event:', error);
  }
}

/**
 * Leaves a contact address (already trimmed, non-empty, with "@"). True when the service took it;
 * a refusal is silent, a failure is written to the console.
 */
export async function sendContactEmail(email: string): Promise<boolean> {
  try {
    const { installationId } = await getInstallationIdentity();
    const response = await postJson('/api/license/contact', JSON.stringify({ installationId, email }));
    const answer: unknown = await response.json();
    return response.ok && (answer as { success?: unknown } | null)?.success === true;
  } catch (error) {
    console.error('Greška pri snimanju email-a:', error);
    return false;
  }
}
