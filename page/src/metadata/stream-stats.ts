// What every stream-server status query shares: the request helper it is given, the record it
// answers, and the rules for reading an answer (origin, success, JSON, first truthy value). A
// server's answer is read through firstText, firstCount and fieldsOf only, so that whatever it
// holds, the record carries text (and a listener count) and never a server's object or list.
import type { RequestOptions, RequestResult } from '../types';

export type SendRequest = (options: RequestOptions) => Promise<RequestResult>;

/** The normalised answer of one status query: text throughout; `songtitle` is never empty. */
export interface StreamStats {
  /** As the server gave it: a number or a text. */
  listeners?: string | number;
  peak?: string;
  max?: string;
  bitrate?: string;
  servertitle?: string;
  songtitle: string;
  artist?: string;
  title?: string;
  album?: string;
  cover?: string;
  rawmeta?: string;
  serverurl?: string;
}

/** Sent as User-Agent with every status query. */
export const USER_AGENT = 'Tunora/1.0';

/** A member bag of a server's answer, read loosely. */
export type Fields = Record<string, unknown>;

/**
 * The first value that is non-empty text or a non-zero finite number (given as its decimal text),
 * else the fallback. Like a truthiness test (absent, null, false, 0 and "" count as missing),
 * except that objects, lists and true count as missing too: they are not text.
 */
export function firstText(fallback: string, ...values: unknown[]): string {
  for (const v of values) {
    if (typeof v === 'string' && v !== '') return v;
    if (typeof v === 'number' && Number.isFinite(v) && v !== 0) return String(v);
  }
  return fallback;
}

/** As firstText, but a number is kept as the number it is (listener counts are shown grouped). */
export function firstCount(fallback: string, ...values: unknown[]): string | number {
  for (const v of values) {
    if (typeof v === 'string' && v !== '') return v;
    if (typeof v === 'number' && Number.isFinite(v) && v !== 0) return v;
  }
  return fallback;
}

/** A record inside an answer: the value when it is an object that is not a list, else an empty one. */
export function fieldsOf(value: unknown): Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}

/**
 * scheme://host:port of an absolute address; the path, query and user information are never
 * used. An explicit port equal to the scheme's own default counts as none, which the URL parser
 * already does for http:80 and https:443. Throws when the address cannot be parsed.
 */
export function serverOrigin(baseUrl: string, defaultPort: number, scheme?: string): string {
  const url = new URL(baseUrl);
  return `${scheme ?? url.protocol}//${url.hostname}:${url.port || defaultPort}`;
}

/** The answer's body as JSON: already parsed, or parsed here (a text that does not parse throws). */
export function answerJson(result: RequestResult): unknown {
  return typeof result.data === 'string' ? JSON.parse(result.data) : result.data;
}

export const isSuccess = (status: number) => status >= 200 && status <= 299;
