import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newInstallationId } from './browser-identity';
import { createHost, type Host } from './host';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('in a browser', () => {
  let host: Host;
  beforeEach(() => {
    host = createHost(undefined);
  });

  it('makes an id once (an empty stored text counts as absent) and reads it back later', async () => {
    localStorage.setItem('installationId', '');
    const first = await host.getInstallationIdentity();
    expect(host.hasBridge).toBe(false);
    expect(first.firstRun).toBe(true);
    expect(first.installationId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem('installationId')).toBe(first.installationId);
    expect(await host.getInstallationIdentity()).toEqual({ installationId: first.installationId, firstRun: false });
  });

  it('makes a version-4 id from getRandomValues alone, and a time-based one without a random source', () => {
    vi.stubGlobal('crypto', { getRandomValues: (b: Uint8Array) => b.fill(0xff) });
    expect(newInstallationId()).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    vi.stubGlobal('crypto', undefined);
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    vi.spyOn(Math, 'random').mockReturnValue(0.25);
    expect(newInstallationId()).toBe('1700000000000-0.25');
  });

  it('rejects when the storage cannot be read', async () => {
    vi.stubGlobal('localStorage', {
      getItem() {
        throw new Error('denied');
      },
    });
    await expect(host.getInstallationIdentity()).rejects.toThrow('denied');
  });

  it.each([
    ['JSON served as JSON', 'application/json; charset=utf-8', '{"a":1}', { a: 1 }],
    ['JSON served as text', 'text/plain', '{"a":1}', '{"a":1}'],
    ['broken JSON served as JSON', 'application/json', '{"a":', '{"a":'],
    ['a content type only in capitals', 'APPLICATION/JSON', '[1]', '[1]'],
  ])('fetches by itself: %s', async (_, type, body, data) => {
    const fetch = vi.fn(async () => new Response(body, { status: 201, statusText: 'Created', headers: { 'Content-Type': type } }));
    vi.stubGlobal('fetch', fetch);
    const result = await host.sendRequest({ url: 'http://s.example/x' });
    expect(fetch).toHaveBeenCalledWith('http://s.example/x', { method: 'GET', headers: {}, body: undefined });
    expect(result).toMatchObject({ status: 201, statusText: 'Created', data, text: body });
    expect(result.headers?.get('content-type')).toBe(type);
  });

  it('window and media operations do nothing', async () => {
    await expect(host.minimizeWindow()).resolves.toBeUndefined();
    await expect(host.closeWindow()).resolves.toBeUndefined();
    await expect(host.reportNowPlaying({ station: 's', title: 't', artist: 'a', artUrl: '', playing: true, volume: 1 })).resolves.toBeUndefined();
    const handler = vi.fn();
    host.onMediaRequest(handler)();
    expect(handler).not.toHaveBeenCalled();
    // The page draws its own meter there: the window draws nothing over it.
    await expect(host.drawBars({ opacity: 1, bars: [] })).rejects.toBe('no host bridge');
  });
});

describe('inside the host', () => {
  const invoke = vi.fn<(name: string, args?: unknown) => Promise<unknown>>();
  let host: Host;
  beforeEach(() => {
    invoke.mockReset();
    host = createHost({ invoke });
  });

  it('asks the host for the identity and passes its answer and its refusal on unchanged', async () => {
    expect(host.hasBridge).toBe(true);
    invoke.mockResolvedValueOnce({ installationId: 'abc', firstRun: true });
    expect(await host.getInstallationIdentity()).toEqual({ installationId: 'abc', firstRun: true });
    expect(invoke).toHaveBeenCalledWith('get_installation_id', {});
    invoke.mockRejectedValueOnce('Permission denied (os error 13)');
    await expect(host.getInstallationIdentity()).rejects.toBe('Permission denied (os error 13)');
    expect(localStorage.getItem('installationId')).toBeNull();
  });

  it.each([
    ['a plain-text 404', 404, 'Not Found', 'Not Found'],
    ['an empty body', 200, '', ''],
    ['the JSON literal null', 200, 'null', null],
    ['a JSON object', 200, '{"songtitle":"A - B"}', { songtitle: 'A - B' }],
  ])('requests through proxy_http: %s', async (_, status, body, data) => {
    invoke.mockResolvedValueOnce({ status, body });
    expect(await host.sendRequest({ url: 'http://s.example/7.html' })).toEqual({ status, statusText: '', headers: null, data, text: body });
  });

  it('sends the defaults, and a body only when given; a refused request rejects', async () => {
    invoke.mockResolvedValue({ status: 200, body: '' });
    await host.sendRequest({ url: 'http://s.example/a' });
    await host.sendRequest({ url: 'http://s.example/rpc', method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: 'x' });
    expect(invoke.mock.calls).toEqual([
      ['proxy_http', { url: 'http://s.example/a', method: 'GET', headers: {} }],
      ['proxy_http', { url: 'http://s.example/rpc', method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: 'x' }],
    ]);
    invoke.mockRejectedValueOnce('error sending request for url (http://s.example/a)');
    await expect(host.sendRequest({ url: 'http://s.example/a' })).rejects.toBe('error sending request for url (http://s.example/a)');
  });

  it('reports what plays with set_now_playing', async () => {
    invoke.mockResolvedValueOnce(null);
    const report = { station: 'Ledeni Talas', title: 'Prva', artist: 'Ledeni Izvođač', artUrl: '', playing: true, volume: 0.5 };
    await host.reportNowPlaying(report);
    expect(invoke).toHaveBeenCalledWith('set_now_playing', report);
  });

  it('passes on the well-formed requests of the media controls and nothing else', async () => {
    let deliver: (payload: unknown) => void = () => {};
    const removed = vi.fn();
    const listen = vi.fn((_: string, handler: (payload: unknown) => void) => { deliver = handler; return removed; });
    host = createHost({ invoke, listen });
    const seen: unknown[] = [];
    const stop = host.onMediaRequest((r) => seen.push(r));
    expect(listen).toHaveBeenCalledWith('media', expect.any(Function));
    for (const payload of [
      { action: 'next' }, { action: 'playPause' }, { action: 'volume', volume: 0.25 },
      { action: 'volume' }, { action: 'volume', volume: '1' }, { action: 'eject' }, null, 'play',
    ]) deliver(payload);
    expect(seen).toEqual([{ action: 'next' }, { action: 'playPause' }, { action: 'volume', volume: 0.25 }]);
    stop();
    expect(removed).toHaveBeenCalled();
  });

  it('each adapter calls through its own bridge', async () => {
    const other = vi.fn(async () => ({ installationId: 'other', firstRun: false }));
    invoke.mockResolvedValue({ installationId: 'abc', firstRun: true });
    expect(await createHost({ invoke: other }).getInstallationIdentity()).toEqual({ installationId: 'other', firstRun: false });
    expect(await host.getInstallationIdentity()).toEqual({ installationId: 'abc', firstRun: true });
    expect([invoke.mock.calls.length, other.mock.calls.length]).toEqual([1, 1]);
  });

  it('minimizes, closes and draws bars through the window facility', async () => {
    invoke.mockResolvedValue(null);
    await host.minimizeWindow();
    await host.closeWindow();
    const frame = { opacity: 0.8, bars: [{ x: 1, y: 2, width: 4, height: 5, color: '#60a5fa' }] };
    await host.drawBars(frame);
    expect(invoke.mock.calls).toEqual([['window.minimize', {}], ['window.close', {}], ['window.drawBars', frame]]);
    invoke.mockRejectedValueOnce('window.drawBars failed: this window cannot draw over its page');
    await expect(host.drawBars(frame)).rejects.toMatch(/cannot draw/);
  });

  it.each([
    ['the relay\'s own address', { url: 'http://127.0.0.1:4100/s/t0k3n' }, 'http://127.0.0.1:4100/s/t0k3n'],
    ['no answer', null, 'http://radio.example/live'],
    ['an answer without an address', { url: '' }, 'http://radio.example/live'],
  ])('plays a stream from %s', async (_, answer, played) => {
    invoke.mockResolvedValueOnce(answer);
    expect(await host.streamSource('http://radio.example/live')).toBe(played);
    expect(invoke).toHaveBeenCalledWith('relay_stream', { url: 'http://radio.example/live' });
  });
});
