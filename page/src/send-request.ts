// One HTTP request for the page: through the host's `proxy_http` when the host's command module
// is given (any origin, no CORS; the host passes back no headers, so every body is tried as
// JSON), else with the browser's fetch. Loaded on first use.
import type { Invoke } from './bridge/core';
import type { RequestOptions, RequestResult } from './types';

/** Resolves for every status; rejects when no response came. */
export async function sendRequest(invoke: Invoke | undefined, options: RequestOptions): Promise<RequestResult> {
  const method = options.method ?? 'GET';
  const headers = options.headers ?? {};
  if (invoke) {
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

function jsonOrText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
