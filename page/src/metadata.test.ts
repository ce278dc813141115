import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  addToHistory,
  createNowPlaying,
  fetchCentovaCastStats,
  fetchCentovaMetadata,
  fetchIcecastStats,
  fetchShoutcastStats,
  INITIAL_NOW_PLAYING,
  pollNowPlaying,
  splitSongTitle,
  type PollTarget,
  type SendRequest,
} from './metadata';
import type { Scheduler } from './scheduler';
import type { HistoryEntry, NowPlaying, RequestOptions, RequestResult, Station } from './types';

// A fake stream server behind the request helper: answers by path, records every request.
type Reply = { status?: number; body: unknown } | Error;
function fakeServer(routes: Record<string, Reply | ((o: RequestOptions) => Reply)>) {
  const requests: RequestOptions[] = [];
  const send = vi.fn<SendRequest>(async (options) => {
    requests.push(options);
    const url = new URL(options.url);
    const route = routes[url.pathname + url.search] ?? routes[url.pathname];
    const reply = typeof route === 'function' ? route(options) : route;
    if (!reply) return result(404, 'Not Found');
    if (reply instanceof Error) throw reply;
    return result(reply.status ?? 200, typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body));
  });
  return { send, requests, urls: () => requests.map((r) => `${r.method ?? 'GET'} ${r.url}`) };
}

/** What the host adapter answers: the body parsed as JSON when it parses, else the text. */
function result(status: number, text: string): RequestResult {
  let data: unknown = text;
  try { data = JSON.parse(text); } catch { /* text */ }
  return { status, statusText: '', headers: null, data, text };
}

let logs: { level: string; args: unknown[] }[];
const lines = (level?: string) =>
  logs.filter((l) => !level || l.level === level).map((l) => String(l.args[0]));

beforeEach(() => {
  logs = [];
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => { logs.push({ level, args }); });
  }
});
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

describe('splitSongTitle', () => {
  it.each([
    ['Daft Punk - One More Time', 'Daft Punk', 'One More Time'],
    ['  Daft Punk  -  One More Time ', 'Daft Punk', 'One More Time'],
    ['Artist – Song', 'Artist', 'Song'],
    ['Artist — Song', 'Artist', 'Song'],
    ['Artist: Song', 'Artist', 'Song'],
    ['Artist / Song', 'Artist', 'Song'],
    // " - " twice: that separator does not split, and no other one applies
    ['A - B - C', 'Radio Station', 'A - B - C'],
    // " - " twice, but a later separator occurs once
    ['A - B - C: D', 'A - B - C', 'D'],
    // separators need their blanks exactly
    ['AC-DC', 'Radio Station', 'AC-DC'],
    ['Time:12', 'Radio Station', 'Time:12'],
    [' - Song', '', 'Song'],
    ['Artist - ', 'Artist', ''],
    ['  Just a jingle ', 'Radio Station', 'Just a jingle'],
    ['', 'Unknown Artist', 'Unknown Song'],
    ['Unknown', 'Unknown Artist', 'Unknown Song'],
    [undefined, 'Unknown Artist', 'Unknown Song'],
  ])('%j', (text, artist, song) => {
    expect(splitSongTitle(text)).toEqual({ artist, song });
  });

  it('refuses a title that is not text', () => {
    expect(() => splitSongTitle(42)).toThrow(TypeError);
  });
});

describe('fetchShoutcastStats', () => {
  it('maps the JSON answer with its fall-backs and sends the user agent', async () => {
    const server = fakeServer({
      '/stats?json=1': { body: { currentlisteners: 12, peaklisteners: 0, maxlisteners: 500, bitrate: '', songtitle: '', currentsong: 'A - B', servertitle: 'Hits' } },
    });
    const stats = await fetchShoutcastStats(server.send, 'http://radio.test:8010/stream;?x=1');
    expect(stats).toEqual({
      listeners: 12, peak: '0', max: 500, bitrate: '128', serverurl: 'http://radio.test:8010/stream;?x=1',
      servertitle: 'Hits', songtitle: 'A - B', artist: '', title: '',
    });
    expect(server.requests).toEqual([{
      url: 'http://radio.test:8010/stats?json=1',
      headers: { 'User-Agent': 'Tunora/1.0', Accept: 'application/json' },
    }]);
  });

  it('an empty answer object still gives a full record of defaults', async () => {
    const server = fakeServer({ '/stats?json=1': { body: {} } });
    expect(await fetchShoutcastStats(server.send, 'http://r.test')).toEqual({
      listeners: '0', peak: '0', max: '0', bitrate: '128', serverurl: 'http://r.test',
      servertitle: 'Radio Station', songtitle: 'Unknown', artist: '', title: '',
    });
  });

  it.each([
    ['a status outside 2xx', { status: 500, body: { songtitle: 'ignored' } }],
    ['a body that is not JSON', { body: '<html>oops</html>' }],
    ['a JSON null', { body: 'null' }],
    ['a refused request', new Error('error sending request')],
  ])('falls back to /7.html after %s', async (_, reply) => {
    const server = fakeServer({
      '/stats?json=1': reply as Reply,
      '/7.html': { status: 404, body: '<html><body>7,1,30,100,5,128,Artist, with comma - Song</body></html>' },
    });
    const stats = await fetchShoutcastStats(server.send, 'http://r.test:9000');
    expect(stats).toEqual({ listeners: '7', peak: '30', max: '100', bitrate: '128', songtitle: 'Artist, with comma - Song' });
    expect(lines('error')).toEqual(['Error fetching Shoutcast stats:']);
    expect(server.requests[1]).toEqual({ url: 'http://r.test:9000/7.html', headers: { 'User-Agent': 'Tunora/1.0' } });
  });

  it('gives null when /7.html has no status line, and logs a failed fallback', async () => {
    const noMatch = fakeServer({ '/stats?json=1': { status: 404, body: '' }, '/7.html': { body: '<body>1,2,3</body>' } });
    expect(await fetchShoutcastStats(noMatch.send, 'http://r.test')).toBeNull();
    expect(lines('error')).toEqual(['Error fetching Shoutcast stats:']);

    logs = [];
    const down = fakeServer({ '/stats?json=1': new Error('down'), '/7.html': new Error('down') });
    expect(await fetchShoutcastStats(down.send, 'http://r.test')).toBeNull();
    expect(lines('error')).toEqual(['Error fetching Shoutcast stats:', 'Error fetching 7.html:']);
  });
});

describe('query addresses', () => {
  it.each([
    // only scheme, host and port are used; default ports per source; 80/443 count as none
    ['http://u:p@r.test/path?q=1#f', 'shoutcast', 'http://r.test:8000/stats?json=1'],
    ['http://r.test:80/', 'shoutcast', 'http://r.test:8000/stats?json=1'],
    ['https://r.test:443', 'icecast', 'https://r.test:8000/status-json.xsl'],
    ['http://r.test:443', 'icecast', 'http://r.test:443/status-json.xsl'],
    ['https://r.test:8443/x', 'icecast', 'https://r.test:8443/status-json.xsl'],
    ['r.test:8123/status', 'icecast', 'http://r.test:8123/status-json.xsl'],
    ['  HTTP://R.test:8010 ', 'icecast', 'http://r.test:8010/status-json.xsl'],
    ['http://[::1]:8010', 'icecast', 'http://[::1]:8010/status-json.xsl'],
    ['https://r.test:2199', 'centova', 'http://r.test:2199/rpc/dj%20one%2F2/streaminfo.get'],
    ['https://r.test', 'centova', 'https://r.test:2199/rpc/dj%20one%2F2/streaminfo.get'],
    ['https://r.test:443', 'centova', 'https://r.test:2199/rpc/dj%20one%2F2/streaminfo.get'],
    ['http://r.test:80', 'centova', 'http://r.test:2199/rpc/dj%20one%2F2/streaminfo.get'],
    ['http://r.test:2200/cp', 'centova', 'http://r.test:2200/rpc/dj%20one%2F2/streaminfo.get'],
  ])('%s (%s) asks %s', async (apiUrl, apiType, first) => {
    const server = fakeServer({});
    await pollNowPlaying(station({ apiUrl, apiType, username: 'dj one/2' }), target(server.send));
    expect(server.requests[0].url).toBe(first);
  });

  it('switches https on port 2199 to http with its console line, and POSTs to /rpc on the same origin', async () => {
    const server = fakeServer({});
    await fetchCentovaCastStats(server.send, 'https://r.test:2199/', 'dj');
    expect(lines()).toContain('Prebacujem na HTTP za port 2199');
    expect(server.urls()).toEqual(['GET http://r.test:2199/rpc/dj/streaminfo.get', 'POST http://r.test:2199/rpc']);
  });

  it('an address that cannot be parsed makes each query fail', async () => {
    const server = fakeServer({});
    expect(await fetchIcecastStats(server.send, 'http://')).toBeNull();
    expect(await fetchShoutcastStats(server.send, 'not a url')).toBeNull();
    expect(await fetchCentovaCastStats(server.send, '::', 'dj')).toBeNull();
    expect(server.requests).toEqual([]);
    expect(lines('error')).toEqual([
      'Error fetching Icecast stats:', 'Error fetching Shoutcast stats:', 'Error fetching 7.html:', 'Error fetching Centova Cast stats:',
    ]);
  });
});

describe('fetchIcecastStats', () => {
  const mount = (m: object) => ({ listeners: 3, listener_peak: 9, bitrate: 128, server_name: 'Mount', ...m });
  it.each([
    // the mount's current song is in `title`; the description is not a song
    ['title only (a mount not listed publicly)', { title: 'Artist - Song', server_description: 'Best of the 80s' }, 'Artist - Song', 'Artist - Song'],
    ['yp_currently_playing wins', { yp_currently_playing: 'YP - Song', title: 'T - Song' }, 'YP - Song', 'T - Song'],
    ['yp_currently_playing alone', { yp_currently_playing: 'YP - Song' }, 'YP - Song', 'YP - Song'],
    ['description as a last resort', { server_description: 'Best of the 80s' }, 'Best of the 80s', ''],
    ['nothing', {}, 'Unknown', ''],
  ])('songtitle: %s', async (_, m, songtitle, title) => {
    const server = fakeServer({ '/status-json.xsl': { body: { icestats: { source: mount(m) } } } });
    const stats = await fetchIcecastStats(server.send, 'http://ice.test:8100/live');
    expect(stats).toMatchObject({ songtitle, title, artist: '' });
  });

  it.each([
    ['a single source record', { admin: 'x', source: mount({ title: 'One', server_url: 'http://home' }) }],
    ['a list of sources (the first counts)', { source: [mount({ title: 'One', server_url: 'http://home' }), mount({ title: 'Two' })] }],
  ])('reads %s', async (_, icestats) => {
    const server = fakeServer({ '/status-json.xsl': { body: { icestats } } });
    expect(await fetchIcecastStats(server.send, 'http://ice.test:8100')).toEqual({
      listeners: 3, peak: 9, bitrate: 128, servertitle: 'Mount', songtitle: 'One', artist: '', title: 'One', serverurl: 'http://home',
    });
    expect(server.requests[0].headers).toEqual({ 'User-Agent': 'Tunora/1.0', Accept: 'application/json' });
  });

  it('a server without mounts gives the defaults', async () => {
    const server = fakeServer({ '/status-json.xsl': { body: { icestats: { admin: 'x' } } } });
    expect(await fetchIcecastStats(server.send, 'http://ice.test')).toEqual({
      listeners: '0', peak: '0', bitrate: '128', servertitle: 'Radio Station', songtitle: 'Unknown', artist: '', title: '', serverurl: 'http://ice.test',
    });
  });

  it.each([
    ['status 404', { status: 404, body: { icestats: {} } }],
    ['a body that is not JSON', { body: '<icestats/>' }],
    ['a refused request', new Error('connection refused')],
  ])('gives null on %s, with no second attempt', async (_, reply) => {
    const server = fakeServer({ '/status-json.xsl': reply as Reply });
    expect(await fetchIcecastStats(server.send, 'http://ice.test')).toBeNull();
    expect(server.requests).toHaveLength(1);
    expect(lines('error')).toEqual(['Error fetching Icecast stats:']);
  });
});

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
    expect(lines()).toContain('Centova Cast final result:');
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
    const fallback = logs.find((l) => l.args[0] === 'GET streaminfo.get neuspešan, pokušavam POST JSON-RPC:');
    expect(fallback?.args[1]).toBe('GET failed: 500');
  });

  it('an answer without `type` and without title or track is not wrapped (and its POST answer is not either)', async () => {
    const server = fakeServer({
      '/rpc/dj/streaminfo.get': { body: { listeners: 3 } },
    });
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toBeNull();
    expect(server.requests).toHaveLength(1);
    expect(lines('warn')).toEqual(['Centova Cast response format nije očekivani format:']);

    logs = [];
    const post = fakeServer({ '/rpc/dj/streaminfo.get': { status: 404, body: '' }, '/rpc': { body: stationData } });
    expect(await fetchCentovaCastStats(post.send, 'http://cc.test', 'dj')).toBeNull();
    expect(lines('warn')).toEqual(['Centova Cast response format nije očekivani format:']);
  });

  it.each([
    ['a failed POST', { status: 502, body: 'Bad gateway' }, 'Failed to fetch Centova Cast stats: 502 - Bad gateway'],
    ['a POST answer of JSON null', { body: 'null' }, undefined],
  ])('gives null with its error on %s', async (_, post, message) => {
    const server = fakeServer({ '/rpc/dj/streaminfo.get': { status: 404, body: '' }, '/rpc': post });
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', 'dj')).toBeNull();
    const error = logs.find((l) => l.level === 'error');
    expect(error?.args[0]).toBe('Error fetching Centova Cast stats:');
    if (message) expect((error?.args[1] as Error).message).toBe(message);
  });

  it('makes no request without a username', async () => {
    const server = fakeServer({});
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', '')).toBeNull();
    expect(await fetchCentovaCastStats(server.send, 'http://cc.test', undefined)).toBeNull();
    expect(server.requests).toEqual([]);
    expect(lines('warn')).toEqual(['Centova Cast API zahteva username', 'Centova Cast API zahteva username']);
  });
});

describe('fetchCentovaMetadata', () => {
  const down = () => fakeServer({});
  it.each([
    ['auto', ['GET /stats?json=1', 'GET /7.html', 'GET /status-json.xsl']],
    ['shoutcast', ['GET /stats?json=1', 'GET /7.html']],
    ['icecast', ['GET /status-json.xsl']],
    ['centova', ['GET /rpc/dj/streaminfo.get', 'POST /rpc']],
    ['centovacast', ['GET /rpc/dj/streaminfo.get', 'POST /rpc']],
    ['Icecast', []],
    ['SHOUTCAST', []],
    ['', []],
  ])('apiType %j tries %j, then gives up', async (apiType, asked) => {
    const server = down();
    expect(await fetchCentovaMetadata(server.send, 'http://s.test:8000', apiType, 'dj')).toBeNull();
    expect(server.requests.map((r) => `${r.method ?? 'GET'} ${new URL(r.url).pathname}${new URL(r.url).search}`)).toEqual(asked);
    expect(lines().at(-1)).toBe('fetchCentovaMetadata: nijedan API nije vratio podatke');
  });

  it('auto stops at the first source that answers', async () => {
    const server = fakeServer({ '/7.html': { body: '<body>1,1,1,1,1,64,Jingle</body>' } });
    expect(await fetchCentovaMetadata(server.send, 'http://s.test')).toMatchObject({ songtitle: 'Jingle' });
    expect(server.requests).toHaveLength(2);
    expect(lines()).toEqual(expect.arrayContaining(['fetchCentovaMetadata called:', 'Pozivam fetchShoutcastStats...', 'fetchShoutcastStats rezultat:']));
    expect(lines()).not.toContain('Pozivam fetchIcecastStats...');
  });
});

// --- one poll ---------------------------------------------------------------------------------

function station(over: Partial<Station> = {}): Station {
  return { id: 7, name: 'Local FM', streamUrl: 'http://s.test/live', apiUrl: 'http://s.test:8000', apiType: 'icecast', quality: '128k MP3', listeners: '—', ...over };
}

function target(send: SendRequest, wanted = () => true) {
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

const iceAnswer = (source: object) => fakeServer({ '/status-json.xsl': { body: { icestats: { source } } } });

describe('pollNowPlaying', () => {
  it.each([
    ['artist and title apart are used as they are', { artist: 'A', title: 'T', songtitle: 'X - Y' }, 'A', 'T'],
    ['otherwise the song title is split', { artist: '', title: 'T', songtitle: 'X - Y' }, 'X', 'Y'],
    ['an empty split artist takes the record\'s artist', { artist: 'Rec', title: '', songtitle: ' - Y' }, 'Rec', 'Y'],
    ['or "Unknown Artist"', { songtitle: ' - Y' }, 'Unknown Artist', 'Y'],
    ['an empty split song is "Unknown Song"', { songtitle: 'X - ' }, 'X', 'Unknown Song'],
  ])('%s', async (_, stats, artist, song) => {
    const server = fakeServer({ '/stats?json=1': { body: stats } });
    const t = target(server.send);
    await pollNowPlaying(station({ apiType: 'shoutcast' }), t);
    expect(t.shown).toEqual([expect.objectContaining({ artist, song })]);
    expect(t.seen).toEqual([{ artist, song, cover: '' }]);
  });

  it.each([
    [1234, 1234 .toLocaleString()],
    ['1234', '1234'],
    [0, '0'],
  ])('listeners %j show as %j', async (listeners, shown) => {
    const server = fakeServer({ '/stats?json=1': { body: { listeners, songtitle: 'A - B' } } });
    const t = target(server.send);
    await pollNowPlaying(station({ apiType: 'shoutcast' }), t);
    expect(t.shown[0].liveListeners).toBe(shown);
  });

  it('carries servertitle and bitrate, falling back to the station', async () => {
    const t = target(iceAnswer({ title: 'A - B', server_name: 'Srv', bitrate: 192 }).send);
    await pollNowPlaying(station(), t);
    expect(t.shown[0]).toEqual({ artist: 'A', song: 'B', cover: '', liveListeners: '0', servertitle: 'Srv', bitrate: 192 });

    const c = target(fakeServer({ '/rpc/dj/streaminfo.get': { body: { title: '', track: { title: 'Song', artist: 'Art', imageurl: '  ' } } } }).send);
    await pollNowPlaying(station({ apiType: 'centova', username: 'dj' }), c);
    expect(c.shown[0]).toMatchObject({ cover: '', servertitle: 'Radio Station', bitrate: '128 Kbps' });
  });

  it('a station without apiUrl shows its own name and makes no request', async () => {
    const server = fakeServer({});
    const t = target(server.send);
    await pollNowPlaying(station({ apiUrl: '' }), t);
    expect(t.shown).toEqual([{ artist: 'Radio Station', song: 'Local FM', cover: '', liveListeners: '—' }]);
    expect(t.seen).toEqual([]);
    expect(server.requests).toEqual([]);
    expect(lines('warn')).toEqual(['Current station nema apiUrl:']);
  });

  it.each([
    ['no answer', fakeServer({}).send, 'warn', 'Metadata je null, koristim fallback'],
    ['a song title that is not text', fakeServer({ '/status-json.xsl': { body: { icestats: { source: { title: 42 } } } } }).send, 'error', 'Error fetching metadata:'],
  ])('%s falls back to the station name without touching the history', async (_, send, level, line) => {
    const t = target(send);
    await pollNowPlaying(station({ listeners: 55 }), t);
    expect(t.shown).toEqual([{ artist: 'Radio Station', song: 'Local FM', cover: '', liveListeners: '55' }]);
    expect(t.seen).toEqual([]);
    expect(lines(level)).toContain(line);
  });

  it('writes its debug lines in order', async () => {
    const t = target(iceAnswer({ title: 'A - B' }).send);
    await pollNowPlaying(station({ apiType: undefined, username: undefined }), t);
    const order = [
      '=== METADATA FETCH DEBUG ===', 'Current Station:', 'API URL:', 'API Type:', 'Username:', 'Stream URL:',
      'Metadata dobijeno od API-ja:', '========================', 'Parsiranje metadata:', 'Parsirani podaci:', 'Postavljam metadata state:',
    ];
    expect(lines('log').filter((l) => order.includes(l))).toEqual(order);
    const value = (text: string) => logs.find((l) => l.args[0] === text)?.args[1];
    expect([value('API URL:'), value('API Type:'), value('Username:'), value('Stream URL:')])
      .toEqual(['http://s.test:8000', 'auto', 'N/A', 'http://s.test/live']);
    expect(value('Parsirani podaci:')).toEqual({ artist: 'A', song: 'B' });
  });

  it('drops an answer that is no longer wanted, failures included', async () => {
    for (const send of [iceAnswer({ title: 'A - B' }).send, fakeServer({}).send]) {
      const t = target(send, () => false);
      await pollNowPlaying(station(), t);
      expect(t.shown).toEqual([]);
      expect(t.seen).toEqual([]);
    }
  });
});

describe('history', () => {
  const entry = (song: string, artist = 'A'): HistoryEntry => ({ song, artist, cover: '', time: '09:05' });
  const play = (...songs: HistoryEntry[]) => songs.reduce(addToHistory, [] as HistoryEntry[]);

  it.each([
    ['the same song five times', [entry('S'), entry('S'), entry('S'), entry('S'), entry('S')], ['S']],
    ['songs A, B, A', [entry('A'), entry('B'), entry('A')], ['A', 'B', 'A']],
    ['the same song by another artist', [entry('S', 'X'), entry('S', 'Y')], ['S', 'S']],
  ])('%s', (_, songs, expected) => {
    expect(play(...songs).map((e) => e.song)).toEqual(expected);
  });

  it('keeps the newest 50', () => {
    const songs = Array.from({ length: 51 }, (_, i) => entry(`song ${i + 1}`));
    const history = play(...songs);
    expect(history).toHaveLength(50);
    expect(history[0].song).toBe('song 51');
    expect(history[49].song).toBe('song 2');
  });
});

// --- the store with its schedule -------------------------------------------------------------

function fakeScheduler(): Scheduler {
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms) as unknown as number,
    clearTimeout: (id) => clearTimeout(id),
    setInterval: (fn, ms) => setInterval(fn, ms) as unknown as number,
    clearInterval: (id) => clearInterval(id),
  };
}

/** A request helper whose answers the test releases by hand. */
function heldServer(songFor: (url: string) => string) {
  const pending: { url: string; release: () => void }[] = [];
  const send: SendRequest = (o) => new Promise((resolve) => {
    pending.push({ url: o.url, release: () => resolve(result(200, JSON.stringify({ icestats: { source: { title: songFor(o.url) } } }))) });
  });
  return { send, pending };
}

describe('createNowPlaying', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 4, 1, 9, 5, 0));
  });

  const a = station({ id: 1, name: 'A', apiUrl: 'http://a.test' });
  const b = station({ id: 2, name: 'B', apiUrl: 'http://b.test' });

  function setUp(first = a, send?: SendRequest) {
    const currentStation = signal<Station>(first);
    const playing = signal(false);
    let song = 0;
    const server = fakeServer({ '/status-json.xsl': () => ({ body: { icestats: { source: { title: `Artist - Song ${++song}` } } } }) });
    const store = createNowPlaying({ scheduler: fakeScheduler(), sendRequest: send ?? server.send, currentStation, playing });
    return { store, currentStation, playing, server };
  }

  it('starts with its initial value and an empty history, and polls only while playing', async () => {
    const { store, playing, server } = setUp();
    expect(store.nowPlaying.value).toEqual({ artist: 'Učitavanje...', song: 'Naziv pjesme', cover: '', liveListeners: '0' });
    expect(store.nowPlaying.value).toBe(INITIAL_NOW_PLAYING);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.requests).toHaveLength(0);

    vi.setSystemTime(new Date(2024, 4, 1, 9, 5, 0));
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(1);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'Artist', song: 'Song 1' });
    expect(store.history.value).toEqual([{ song: 'Song 1', artist: 'Artist', cover: '', time: '09:05' }]);

    await vi.advanceTimersByTimeAsync(17_999);
    expect(server.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.requests).toHaveLength(2);
    expect(store.history.value.map((e) => e.song)).toEqual(['Song 2', 'Song 1']);

    playing.value = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.requests).toHaveLength(2);
    expect(store.nowPlaying.value.song).toBe('Song 2'); // kept while paused

    playing.value = true; // play again: a poll at once
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(3);
    store.dispose();
  });

  it('restarts the schedule on every replacement of the current station record', async () => {
    const { store, playing, currentStation, server } = setUp();
    playing.value = true;
    await vi.advanceTimersByTimeAsync(10_000);
    currentStation.value = { ...a }; // a directory refresh: same id, fresh record
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(17_999);
    expect(server.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.urls()).toEqual(Array(3).fill('GET http://a.test:8000/status-json.xsl'));

    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(0);
    expect(server.requests.at(-1)!.url).toBe('http://b.test:8000/status-json.xsl');
    store.dispose();
  });

  it('a station change while paused makes no request', async () => {
    const { store, currentStation, server } = setUp();
    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(40_000);
    expect(server.requests).toHaveLength(0);
    store.dispose();
  });

  it('drops a late answer for a previous station, and one that arrives after stop', async () => {
    const held = heldServer((url) => (url.includes('a.test') ? 'A-artist - A-song' : 'B-artist - B-song'));
    const { store, playing, currentStation } = setUp(a, held.send);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    currentStation.value = b;
    await vi.advanceTimersByTimeAsync(0);
    expect(held.pending.map((p) => p.url)).toEqual(['http://a.test:8000/status-json.xsl', 'http://b.test:8000/status-json.xsl']);

    held.pending[1].release(); // B answers first
    await vi.advanceTimersByTimeAsync(0);
    held.pending[0].release(); // then A's late answer
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'B-artist', song: 'B-song' });
    expect(store.history.value.map((e) => e.song)).toEqual(['B-song']);

    await vi.advanceTimersByTimeAsync(18_000); // B's next poll, answered after pause
    playing.value = false;
    held.pending[2].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.history.value).toHaveLength(1);

    // the answer for A is wanted again once A is current and playing again
    currentStation.value = a;
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    held.pending[3].release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value.song).toBe('A-song');
    store.dispose();
  });

  it('drops a late answer of a record that a directory refresh replaced under the same id', async () => {
    // A directory that numbers its entries by position can put another station under id 1.
    let n = 0; // songs are numbered in the order of the answers
    const held = heldServer((url) => (url.includes('a.test') ? 'Old - Gone' : `New - Here ${++n}`));
    const { store, playing, currentStation } = setUp(a, held.send);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    currentStation.value = station({ id: 1, name: 'C', apiUrl: 'http://c.test' });
    await vi.advanceTimersByTimeAsync(0);
    held.pending[1].release();
    await vi.advanceTimersByTimeAsync(0);
    held.pending[0].release(); // the replaced record's answer comes last
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value).toMatchObject({ artist: 'New', song: 'Here 1' });
    expect(store.history.value.map((e) => e.song)).toEqual(['Here 1']);

    // pause and play again: the answer of the earlier schedule is dropped too
    await vi.advanceTimersByTimeAsync(18_000);
    playing.value = false;
    playing.value = true;
    await vi.advanceTimersByTimeAsync(0);
    expect(held.pending).toHaveLength(4);
    held.pending[3].release();
    await vi.advanceTimersByTimeAsync(0);
    held.pending[2].release(); // asked before the pause, answered last
    await vi.advanceTimersByTimeAsync(0);
    expect(store.nowPlaying.value.song).toBe('Here 2');
    expect(store.history.value.map((e) => e.song)).toEqual(['Here 2', 'Here 1']);
    store.dispose();
  });

  it('ticks every 150 ms while playing only', async () => {
    const { store, playing, currentStation } = setUp();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.tick.value).toBe(0);
    playing.value = true;
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(10);
    currentStation.value = b; // a station change does not disturb the tick
    await vi.advanceTimersByTimeAsync(150);
    expect(store.tick.value).toBe(11);
    playing.value = false;
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(11);
    playing.value = true;
    store.dispose();
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.tick.value).toBe(11);
    expect(vi.getTimerCount()).toBe(0);
  });
});
