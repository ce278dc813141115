// What every stream-server status query shares: the request helper it is given, the record it
// answers, and the rules for reading an answer (origin, success, JSON). A server's answer is read
// through the remote-value rules only (firstText, firstCount, fieldsOf), so that whatever it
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

export type { Fields } from '../remote-values';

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
