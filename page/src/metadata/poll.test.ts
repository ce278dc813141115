import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer, pollTarget, statusStation } from '../testing/now-playing-fakes';
import { pollNowPlaying } from './poll';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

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
    const t = pollTarget(server.send);
    await pollNowPlaying(statusStation({ apiType: 'shoutcast' }), t);
    expect(t.shown).toEqual([expect.objectContaining({ artist, song })]);
    expect(t.seen).toEqual([{ artist, song, cover: '' }]);
  });

  it.each([
    [1234, 1234 .toLocaleString()],
    ['1234', '1234'],
    [0, '0'],
  ])('listeners %j show as %j', async (listeners, shown) => {
    const server = fakeServer({ '/stats?json=1': { body: { listeners, songtitle: 'A - B' } } });
    const t = pollTarget(server.send);
    await pollNowPlaying(statusStation({ apiType: 'shoutcast' }), t);
    expect(t.shown[0].liveListeners).toBe(shown);
  });

  it('carries servertitle and bitrate, falling back to the station', async () => {
    const t = pollTarget(iceAnswer({ title: 'A - B', server_name: 'Srv', bitrate: 192 }).send);
    await pollNowPlaying(statusStation(), t);
    expect(t.shown[0]).toEqual({ artist: 'A', song: 'B', cover: '', liveListeners: '0', servertitle: 'Srv', bitrate: '192' });

    const c = pollTarget(fakeServer({ '/rpc/dj/streaminfo.get': { body: { title: '', track: { title: 'Song', artist: 'Art', imageurl: '  ' } } } }).send);
    await pollNowPlaying(statusStation({ apiType: 'centova', username: 'dj' }), c);
    expect(c.shown[0]).toMatchObject({ cover: '', servertitle: 'Radio Station', bitrate: '128 Kbps' });
  });

  it('a station without apiUrl shows its own name and makes no request', async () => {
    const server = fakeServer({});
    const t = pollTarget(server.send);
    await pollNowPlaying(statusStation({ apiUrl: '' }), t);
    expect(t.shown).toEqual([{ artist: 'Radio Station', song: 'Local FM', cover: '', liveListeners: '—' }]);
    expect(t.seen).toEqual([]);
    expect(server.requests).toEqual([]);
    expect(log.texts('warn')).toEqual(['Current station nema apiUrl:']);
  });

  it.each([
    ['no answer', fakeServer({}).send, 'warn', 'Metadata je null, koristim fallback'],
    ['a refused request', fakeServer({ '/status-json.xsl': new Error('refused') }).send, 'warn', 'Metadata je null, koristim fallback'],
  ] as const)('%s falls back to the station name without touching the history', async (_, send, level, line) => {
    const t = pollTarget(send);
    await pollNowPlaying(statusStation({ listeners: 55 }), t);
    expect(t.shown).toEqual([{ artist: 'Radio Station', song: 'Local FM', cover: '', liveListeners: '55' }]);
    expect(t.seen).toEqual([]);
    expect(log.texts(level)).toContain(line);
  });

  it('writes its debug lines in order', async () => {
    const t = pollTarget(iceAnswer({ title: 'A - B' }).send);
    await pollNowPlaying(statusStation({ apiType: undefined, username: undefined }), t);
    const order = [
      '=== METADATA FETCH DEBUG ===', 'Current Station:', 'API URL:', 'API Type:', 'Username:', 'Stream URL:',
      'Metadata dobijeno od API-ja:', '========================', 'Parsiranje metadata:', 'Parsirani podaci:', 'Postavljam metadata state:',
    ];
    expect(log.texts('log').filter((l) => order.includes(l))).toEqual(order);
    const value = (text: string) => log.lines.find((l) => l.text === text)?.values[0];
    expect([value('API URL:'), value('API Type:'), value('Username:'), value('Stream URL:')])
      .toEqual(['http://s.test:8000', 'auto', 'N/A', 'http://s.test/live']);
    expect(value('Parsirani podaci:')).toEqual({ artist: 'A', song: 'B' });
  });

  it('drops an answer that is no longer wanted, failures included', async () => {
    for (const send of [iceAnswer({ title: 'A - B' }).send, fakeServer({}).send]) {
      const t = pollTarget(send, () => false);
      await pollNowPlaying(statusStation(), t);
      expect(t.shown).toEqual([]);
      expect(t.seen).toEqual([]);
    }
  });
});
