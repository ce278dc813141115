import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer, type Reply } from '../testing/now-playing-fakes';
import { fetchCentovaCastStats } from './centova';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

describe('fetchCentovaCastStats', () => {
  const stationData = {
    title: 'Centova FM', listeners: 42, maxlisteners: 0, bitrate: '', song: '', rawmeta: 'raw', tuneinurl: '',
    track: { artist: 'Artist', title: 'Song', album: 'Album', imageurl: 'http://img/c.jpg' },
  };
  const mapped = {
    listeners: '42', peak: '0', bitrate: '128 Kbps', servertitle: 'Centova FM', songtitle: 'Song', artist: 'Artist',
    title: 'Song', album: 'Album', cover: 'http://img/c.jpg', rawmeta: 'raw', serverurl: 'http://cc.test',
  };

  it.each([
    ['GET with type "result"', { '/rpc/dj/streaminfo.get': { body: { type: 'result', data: [stationData] } } }, 1],
    ['GET without type (wrapped)', { '/rpc/dj/streaminfo.get': { body: stationData } }, 1],
    ['POST after a GET error', { '/rpc/dj/streaminfo.get': { status: 403, body: 'no' }, '/rpc': { body: { type: 'result', data: [stationData] } } }, 2],
    ['POST after a GET that is not JSON', { '/rpc/dj/streaminfo.get': { body: '<html>' }, '/rpc': { body: { type: 'result', data: [stationData] } } }, 2],
    ['POST after a GET refused', { '/rpc/dj/streaminfo.get': new Error('reset'), '/rpc': { body: { type: 'result', data: [stationData] } } }, 2],
  ] as const)('%s', async (_, routes, count) => {
    const server = fakeServer(routes as Record<string, Reply>);
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toEqual(mapped);
    expect(server.requests).toHaveLength(count);
    expect(log.texts()).toContain('Centova Cast final result:');
  });

  it('sends the JSON-RPC body byte for byte with its headers', async () => {
    const server = fakeServer({ '/rpc/dj%22x/streaminfo.get': { status: 500, body: 'err' } });
    await fetchCentovaCastStats(server.send, 'http://cc.test:2199', 'dj"x');
    expect(server.requests[1]).toEqual({
      url: 'http://cc.test:2199/rpc',
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'User-Agent': 'Tunora/1.0', Accept: 'application/json' },
      body: '{"method":"getStatus","params":{"username":"dj\\"x"},"id":1}',
    });
    const fallback = log.lines.find((l) => l.text === 'GET streaminfo.get neuspešan, pokušavam POST JSON-RPC:');
    expect(fallback?.values[0]).toBe('GET failed: 500');
  });

  it('an answer without `type` and without title or track is not wrapped (and its POST answer is not either)', async () => {
    const server = fakeServer({
      '/rpc/dj/streaminfo.get': { body: { listeners: 3 } },
    });
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toBeNull();
    expect(server.requests).toHaveLength(1);
    expect(log.texts('warn')).toEqual(['Centova Cast response format nije očekivani format:']);

    log.clear();
    const post = fakeServer({ '/rpc/dj/streaminfo.get': { status: 404, body: '' }, '/rpc': { body: stationData } });
    expect(await fetchCentovaCastStats(post.send, 'http://cc.test', 'dj')).toBeNull();
    expect(log.texts('warn')).toEqual(['Centova Cast response format nije očekivani format:']);
  });

  it.each([
    ['a failed POST', { status: 502, body: 'Bad gateway' }, 'Failed to fetch Centova Cast stats: 502 - Bad gateway'],
    ['a POST answer of JSON null', { body: 'null' }, undefined],
  ])('gives null with its error on %s', async (_, post, message) => {
    const server = fakeServer({ '/rpc/dj/streaminfo.get': { status: 404, body: '' }, '/rpc': post });
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toBeNull();
    const error = log.lines.find((l) => l.level === 'error');
    expect(error?.text).toBe('Error fetching Centova Cast stats:');
    if (message) expect((error?.values[0] as Error).message).toBe(message);
  });

  it('an artist, title or other member that is not text counts as missing', async () => {
    const hostile = {
      title: ['Centova FM'], listeners: { now: 4 }, maxlisteners: 12, bitrate: 64, song: { s: 1 }, rawmeta: [], tuneinurl: {},
      track: { artist: { name: 'Artist' }, title: 'Song', album: ['A'], imageurl: { url: 'http://img/c.jpg' } },
    };
    const server = fakeServer({ '/rpc/dj/streaminfo.get': { body: { type: 'result', data: [hostile] } } });
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toEqual({
      listeners: '0', peak: '12', bitrate: '64', servertitle: 'Radio Station', songtitle: 'Song', artist: '',
      title: 'Song', album: '', cover: '', rawmeta: '', serverurl: 'http://cc.test',
    });
    // A track or a data entry that is no record gives the defaults.
    for (const data of [[{ track: 'Song' }], [null], ['x']]) {
      const s = fakeServer({ '/rpc/dj/streaminfo.get': { body: { type: 'result', data } } });
      expect(await fetchCentovaCastStats(s.send, 'http://cc.test', 'dj')).toMatchObject({ songtitle: 'Unknown', artist: '', title: '' });
    }
  });

  it('makes no request without a username', async () => {
    const server = fakeServer({});
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', '')).toBeNull();
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', undefined)).toBeNull();
    expect(server.requests).toEqual([]);
    expect(log.texts('warn')).toEqual(['Centova Cast API zahteva username', 'Centova Cast API zahteva username']);
  });
});
