// What every stream-server status query shares: the request helper it is given, the record it
// answers, and the rules for reading an answer (origin, success, JSON, first truthy value).
import type { RequestOptions, RequestResult } from '../types';

export type SendRequest = (options: RequestOptions) => Promise<RequestResult>;

/** The normalised answer of one status query; `songtitle` is never empty. */
export interface StreamStats {
  listeners?: unknown;
  peak?: unknown;
  max?: unknown;
  bitrate?: unknown;
  servertitle?: unknown;
  songtitle: unknown;
  artist?: unknown;
  title?: unknown;
  album?: unknown;
  cover?: unknown;
  rawmeta?: unknown;
  serverurl?: unknown;
}

/** Sent as User-Agent with every status query. */
export const USER_AGENT = 'Tunora/1.0';

/** A member bag of a server's answer, read loosely. */
export type Fields = Record<string, unknown>;

/** The first truthy value, else the fallback (absent, null, false, 0 and "" count as missing). */
export function firstOf(fallback: unknown, ...values: unknown[]): unknown {
  for (const v of values) if (v) return v;
  return fallback;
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
