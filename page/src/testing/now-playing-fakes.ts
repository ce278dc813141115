// Fakes for the now-playing tests: a stream server behind the request helper (answers by path,
// records every request, or holds its answers until the test releases them), a station with a
// status address, and a poll target that records what a poll shows and reports.
import { vi } from 'vitest';
import type { PollTarget } from '../metadata/poll';
import type { SendRequest } from '../metadata/stream-stats';
import type { NowPlaying, RequestOptions, RequestResult, Station } from '../types';

export type Reply = { status?: number; body: unknown } | Error;
export function fakeServer(routes: Record<string, Reply | ((o: RequestOptions) => Reply)>) {
  const requests: RequestOptions[] = [];
  const send = vi.fn<SendRequest>(async (options) => {
    requests.push(options);
    const url = new URL(options.url);
    const route = routes[url.pathname + url.search] ?? routes[url.pathname];
    const reply = typeof route === 'function' ? route(options) : route;
    if (!reply) return requestResult(404, 'Not Found');
    if (reply instanceof Error) throw reply;
    return requestResult(reply.status ?? 200, typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body));
  });
  return { send, requests, urls: () => requests.map((r) => `${r.method ?? 'GET'} ${r.url}`) };
}

/** What the host adapter answers: the body parsed as JSON when it parses, else the text. */
export function requestResult(status: number, text: string): RequestResult {
  let data: unknown = text;
  try { data = JSON.parse(text); } catch { /* text */ }
  return { status, statusText: '', headers: null, data, text };
}

/** A request helper whose answers the test releases by hand; Icecast and Shoutcast readers both find the song in them. */
export function heldServer(songFor: (url: string) => string) {
  const pending: { url: string; release: () => void }[] = [];
  const send: SendRequest = (o) => new Promise((resolve) => {
    pending.push({ url: o.url, release: () => {
      const song = songFor(o.url);
      resolve(requestResult(200, JSON.stringify({ songtitle: song, icestats: { source: { title: song } } })));
    } });
  });
  return { send, pending };
}

export function statusStation(over: Partial<Station> = {}): Station {
  return { id: 7, name: 'Local FM', streamUrl: 'http://s.test/live', apiUrl: 'http://s.test:8000', apiType: 'icecast', quality: '128k MP3', listeners: '—', ...over };
}

export function pollTarget(send: SendRequest, wanted = () => true) {
  const t = {
    shown: [] as NowPlaying[],
    seen: [] as unknown[],
    sendRequest: send,
    stillWanted: wanted,
    setNowPlaying: (np: NowPlaying) => { t.shown.push(np); },
    songSeen: (s: unknown) => { t.seen.push(s); },
  } satisfies PollTarget & Record<string, unknown>;
  return t;
}
