// The bridge script the host injects before the page's own scripts (host/src/shell/bridge.js),
// run over a stand-in window: the two transports it speaks (WebKit's replying handler, WebView2's
// numbered messages and answers), and no bridge at all on another origin.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(resolve(here, '../../../host/src/shell/bridge.js'), 'utf8');

type Ipc = { invoke(name: string, args?: unknown): Promise<unknown> };
type Listener = (event: { data: unknown }) => void;

function inject(host: string, transport: Record<string, unknown>): Ipc | undefined {
  const window: Record<string, unknown> = { location: { protocol: 'http:', host }, ...transport };
  const document = { addEventListener() {} };
  const script = new Function('window', 'document', `return (\n${source}\n);`)(window, document);
  script('tok', 'http://tunora.localhost');
  return window.__TUNORA_IPC__ as Ipc | undefined;
}

function webView2() {
  const posted: string[] = [];
  let listener: Listener = () => {};
  const webview = {
    postMessage: vi.fn((text: string) => posted.push(text)),
    addEventListener: (name: string, handler: Listener) => {
      if (name === 'message') listener = handler;
    },
  };
  return { transport: { chrome: { webview } }, posted, answer: (data: unknown) => listener({ data }) };
}

describe('over WebView2', () => {
  it('numbers each call and settles it with the answer of that number', async () => {
    const view = webView2();
    const ipc = inject('tunora.localhost', view.transport)!;
    const first = ipc.invoke('echo', { a: 1 });
    const second = ipc.invoke('window.close');
    expect(view.posted).toEqual([
      '1 {"token":"tok","name":"echo","args":{"a":1}}',
      '2 {"token":"tok","name":"window.close","args":{}}',
    ]);
    // Answers in any order; an unknown number or a stray message settles nothing.
    view.answer({ id: 7, ok: 'stray' });
    view.answer('not an answer');
    view.answer(null);
    view.answer({ id: 2, err: 'window.close not allowed' });
    view.answer({ id: 1, ok: { a: 1 } });
    await expect(second).rejects.toBe('window.close not allowed');
    await expect(first).resolves.toEqual({ a: 1 });
    // A number is answered once: a second answer of it changes nothing.
    const third = ipc.invoke('echo', {});
    view.answer({ id: 3, ok: 'first' });
    view.answer({ id: 3, ok: 'second' });
    await expect(third).resolves.toBe('first');
  });

  it('installs nothing on another origin', () => {
    const view = webView2();
    expect(inject('example.com', view.transport)).toBeUndefined();
    expect(inject('tunora.localhost.example.com', view.transport)).toBeUndefined();
    expect(view.posted).toEqual([]);
  });
});

describe('over WebKit', () => {
  it('takes the answer of the handler\'s own reply', async () => {
    const postMessage = vi.fn(async (text: string) =>
      JSON.parse(text).name === 'bad' ? '{"err":"command bad not found"}' : '{"ok":5}');
    const ipc = inject('tunora.localhost', { webkit: { messageHandlers: { tunora: { postMessage } } } })!;
    await expect(ipc.invoke('get_installation_id')).resolves.toBe(5);
    await expect(ipc.invoke('bad')).rejects.toBe('command bad not found');
    expect(postMessage).toHaveBeenCalledWith('{"token":"tok","name":"get_installation_id","args":{}}');
  });
});
