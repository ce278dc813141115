// The maker's HTTP JSON service, as the player uses it: the station directory and the usage event
// (the engagement features' calls are in engagement/requests.ts). Called with the page's own fetch (never through the host), with no
// headers besides the JSON content type of the POST calls, no credentials and no retries; the
// service allows the page's origin by CORS. Bodies are compact JSON with their keys in a fixed order.
// Every call goes through serviceFetch, which bounds its time and the size of its answer.
import { pageHost } from './host';
import { browserScheduler, type Scheduler } from './scheduler';

/** The service's root, without a trailing slash; fixed when the page is built. */
export const serviceBaseUrl: string = __SERVICE_BASE_URL__;

/** The program's version as the page reports it. */
export const APP_VERSION = '1.0.0';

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

/** A POST of a compact JSON body through serviceFetch. */
export function postJson(path: string, body: string): Promise<Response> {
  return serviceFetch(path, { method: 'POST', headers: JSON_HEADERS, body });
}

/** The directory answer as it came; the catalogue's refresh reads its `stations`. Rejects on failure. */
export async function fetchStationDirectory(): Promise<unknown> {
  const response = await serviceFetch('/api/stations');
  if (!response.ok) throw new Error('Failed to fetch stations');
  return response.json();
}

/** Sends the start's usage event; nothing of the answer is used and failures only reach the console. */
export async function sendUsageEvent(): Promise<void> {
  try {
    const { installationId, firstRun } = await pageHost.getInstallationIdentity();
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
