// Generated answers, hostile ones included, for every reader of a remote answer: the three status
// queries, the plain status line, title splitting, one whole poll and the directory. None of them
// may throw, and each gives the shape its callers rely on, so no view ever sees a server's value
// of the wrong type.
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { normalizeDirectory } from './directory';
import { fetchCentovaCastStats } from './metadata/centova';
import { fetchIcecastStats } from './metadata/icecast';
import { pollNowPlaying } from './metadata/poll';
import { fetchShoutcastStats, readStatusLine } from './metadata/shoutcast';
import type { SendRequest, StreamStats } from './metadata/stream-stats';
import { songOf, splitSongTitle } from './metadata/titles';
import { recordConsole } from './testing/core-fakes';
import { pollTarget, statusStation } from './testing/now-playing-fakes';
import type { RequestResult } from './types';

beforeEach(() => { recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

// ---------------------------------------------------------------------------------------------
// Generators.

/** A value where a server should have put text or a number. */
const field = fc.oneof(
  fc.string(),
  fc.string({ unit: 'binary' }),
  fc.integer(),
  fc.double(),
  fc.boolean(),
  fc.constant(null),
  fc.constant(''),
  fc.constant(0),
  fc.jsonValue({ maxDepth: 2 }),
);
/** A record with some of the given members, each any field. */
const recordOf = (members: string[], extra: Record<string, fc.Arbitrary<unknown>> = {}) =>
  fc.record({ ...Object.fromEntries(members.map((m) => [m, field])), ...extra }, { requiredKeys: [] });
/** Somewhere a record should be: mostly one, sometimes anything else. */
const maybe = <T>(arb: fc.Arbitrary<T>) => fc.oneof({ weight: 4, arbitrary: arb }, { weight: 1, arbitrary: field });

const shoutcastAnswer = recordOf(['listeners', 'currentlisteners', 'peaklisteners', 'maxlisteners', 'bitrate', 'serverurl', 'servertitle', 'songtitle', 'currentsong', 'artist', 'title']);
const mount = recordOf(['listeners', 'listener_peak', 'bitrate', 'server_name', 'servertitle', 'yp_currently_playing', 'server_description', 'title', 'server_url']);
const icecastAnswer = fc.record({ icestats: maybe(fc.record({ source: maybe(fc.oneof(mount, fc.array(maybe(mount), { maxLength: 3 }))) }, { requiredKeys: [] })) }, { requiredKeys: [] });
const track = recordOf(['artist', 'title', 'album', 'imageurl']);
const centovaStation = recordOf(['listeners', 'maxlisteners', 'bitrate', 'title', 'song', 'rawmeta', 'tuneinurl'], { track: maybe(track) });
const centovaAnswer = fc.oneof(
  fc.record({ type: fc.oneof(fc.constant('result'), field), data: maybe(fc.array(maybe(centovaStation), { maxLength: 3 })) }, { requiredKeys: [] }),
  centovaStation,
);
/** A plain status line, well-formed or not. */
const statusLine = fc.oneof(
  fc.string(),
  fc.tuple(fc.array(fc.nat(), { minLength: 6, maxLength: 6 }), fc.string(), fc.string()).map(([n, song, rest]) => `<html><body>${n.join(',')},${song}</body>${rest}`),
);

/** One answer of a server, as the host adapter gives it (parsed JSON or text), or no answer at all. */
const reply = (body: fc.Arbitrary<unknown>) => fc.oneof(
  { weight: 6, arbitrary: fc.record({ status: fc.oneof(fc.constant(200), fc.integer({ min: 100, max: 599 })), body: fc.oneof(body, field, fc.anything()), asText: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ status: fc.constant(200), text: statusLine }) },
  { weight: 1, arbitrary: fc.constant('refused' as const) },
);
type Reply = { status: number; body?: unknown; asText?: boolean; text?: string } | 'refused';

/** A request helper that answers the given replies in turn (the last one again when they run out). */
function serverOf(replies: Reply[]): SendRequest {
  let next = 0;
  return async () => {
    const r = replies[Math.min(next++, replies.length - 1)];
    if (r === 'refused') throw new Error('connection refused');
    if (r.text !== undefined) return { status: r.status, statusText: '', headers: null, data: r.text, text: r.text };
    let text: string;
    try {
      text = JSON.stringify(r.body) ?? '';
    } catch {
      text = '';
    }
    const result: RequestResult = { status: r.status, statusText: '', headers: null, data: r.asText ? text : r.body, text };
    return result;
  };
}
const replies = (body: fc.Arbitrary<unknown>) => fc.array(reply(body), { minLength: 1, maxLength: 3 });
const baseUrl = fc.oneof({ weight: 5, arbitrary: fc.constant('http://s.test:8000') }, fc.webUrl(), fc.string());

// ---------------------------------------------------------------------------------------------
// Shapes.

const STATS_MEMBERS = ['listeners', 'peak', 'max', 'bitrate', 'servertitle', 'songtitle', 'artist', 'title', 'album', 'cover', 'rawmeta', 'serverurl'];

/** Null, or a StreamStats: text throughout (the listener count text or a finite number), a song title. */
function expectStreamStats(stats: StreamStats | null) {
  if (stats === null) return;
  for (const [member, value] of Object.entries(stats)) {
    expect(STATS_MEMBERS).toContain(member);
    if (member === 'listeners' && typeof value === 'number') expect(Number.isFinite(value)).toBe(true);
    else expect(typeof value).toBe('string');
  }
  expect(stats.songtitle).not.toBe('');
  expect(typeof stats.songtitle).toBe('string');
}

const isText = (v: unknown) => typeof v === 'string';

// ---------------------------------------------------------------------------------------------

describe('the status queries never throw and answer null or a StreamStats', () => {
  it('Shoutcast (its JSON, then the plain status line)', async () => {
    await fc.assert(fc.asyncProperty(replies(shoutcastAnswer), baseUrl, async (r, url) => {
      expectStreamStats(await fetchShoutcastStats(serverOf(r), url));
    }));
  });

  it('Icecast', async () => {
    await fc.assert(fc.asyncProperty(replies(icecastAnswer), baseUrl, async (r, url) => {
      expectStreamStats(await fetchIcecastStats(serverOf(r), url));
    }));
  });

  it('Centova Cast (GET, then POST)', async () => {
    await fc.assert(fc.asyncProperty(replies(centovaAnswer), baseUrl, fc.option(fc.string()), async (r, url, username) => {
      expectStreamStats(await fetchCentovaCastStats(serverOf(r), url, username));
    }));
  });
});

describe('the plain status line', () => {
  it('gives null or listeners, peak, max, bit rate as digits and a song on one line', () => {
    fc.assert(fc.property(statusLine, (text) => {
      const stats = readStatusLine(text);
      if (stats === null) return;
      expectStreamStats(stats);
      expect(Object.keys(stats).sort()).toEqual(['bitrate', 'listeners', 'max', 'peak', 'songtitle']);
      for (const n of [stats.listeners, stats.peak, stats.max, stats.bitrate]) expect(n).toMatch(/^\d+$/);
      expect(stats.songtitle).not.toMatch(/[\n\r\u2028\u2029]/);
    }));
  });

  it('reads its fields wherever the line stands', () => {
    const song = fc.string({ minLength: 1 }).filter((s) => !/[\n\r\u2028\u2029]/.test(s) && !s.includes('</body>'));
    const before = fc.string().filter((s) => !s.includes('<body>'));
    fc.assert(fc.property(before, fc.array(fc.nat(), { minLength: 6, maxLength: 6 }), song, fc.string(), (head, n, title, tail) => {
      expect(readStatusLine(`${head}<body>${n.join(',')},${title}</body>\n${tail}`)).toEqual({
        listeners: String(n[0]), peak: String(n[2]), max: String(n[3]), bitrate: String(n[5]), songtitle: title,
      });
    }));
  });
});

describe('title splitting', () => {
  const SEPARATORS = [' - ', ' – ', ' — ', ': ', ' / '];

  it('gives an artist and a song, taken from the text or the fixed fall-backs', () => {
    const pieces = fc.array(fc.oneof(fc.string(), fc.constantFrom(...SEPARATORS, ' ', 'Unknown')), { maxLength: 6 }).map((p) => p.join(''));
    fc.assert(fc.property(fc.oneof(pieces, fc.string({ unit: 'binary' }), fc.constant(null), fc.constant(undefined)), (text) => {
      const { artist, song } = splitSongTitle(text);
      expect([typeof artist, typeof song]).toEqual(['string', 'string']);
      if (!text || text === 'Unknown') {
        expect({ artist, song }).toEqual({ artist: 'Unknown Artist', song: 'Unknown Song' });
        return;
      }
      expect(text.includes(artist) || artist === 'Radio Station').toBe(true);
      expect(text).toContain(song);
    }));
  });

  it('splits at the one separator a title holds', () => {
    const word = fc.string({ unit: fc.constantFrom(...'aZ9 šđ.,!'), minLength: 1 });
    fc.assert(fc.property(word, fc.constantFrom(...SEPARATORS), word, (a, separator, b) => {
      fc.pre(a !== 'Unknown');
      expect(splitSongTitle(`${a}${separator}${b}`)).toEqual({ artist: a.trim(), song: b.trim() });
    }));
  });

  it('the shown artist and song are never empty', () => {
    const text = fc.oneof(fc.string(), fc.constantFrom('', ' - ', 'A - ', ' - B', 'Unknown'));
    const stats = fc.record({ songtitle: text.filter((t) => t !== ''), artist: text, title: text }, { requiredKeys: ['songtitle'] });
    fc.assert(fc.property(stats, (s) => {
      const { artist, song } = songOf(s);
      expect(typeof artist === 'string' && artist !== '' && typeof song === 'string' && song !== '').toBe(true);
    }));
  });
});

describe('one poll', () => {
  it('shows and records only text, whatever the server answers', async () => {
    const apiType = fc.constantFrom('auto', 'shoutcast', 'icecast', 'centova');
    const any = fc.oneof(shoutcastAnswer, icecastAnswer, centovaAnswer);
    await fc.assert(fc.asyncProperty(replies(any), apiType, async (r, type) => {
      const t = pollTarget(serverOf(r));
      await pollNowPlaying(statusStation({ apiType: type, username: 'dj' }), t);
      expect(t.shown).toHaveLength(1);
      const shown = t.shown[0];
      for (const member of ['artist', 'song', 'cover', 'liveListeners'] as const) expect(typeof shown[member]).toBe('string');
      expect(shown.servertitle === undefined || isText(shown.servertitle)).toBe(true);
      expect(shown.bitrate === undefined || isText(shown.bitrate)).toBe(true);
      for (const seen of t.seen as Record<string, unknown>[]) expect(Object.values(seen).every(isText)).toBe(true);
    }));
  });
});

describe('the directory', () => {
  it('gives stations whose members the page reads have their types', () => {
    const entry = recordOf(['id', 'name', 'streamUrl', 'apiUrl', 'apiType', 'username', 'genre', 'quality', 'accent', 'listeners', 'country', 'featured', 'logo', 'logoUrl', 'logoImage', 'image']);
    fc.assert(fc.property(fc.array(maybe(entry), { maxLength: 8 }), (entries) => {
      for (const s of normalizeDirectory(entries)) {
        expect((typeof s.id === 'string' && s.id !== '') || (typeof s.id === 'number' && Number.isFinite(s.id) && s.id !== 0)).toBe(true);
        expect(typeof s.name).toBe('string');
        for (const m of ['streamUrl', 'apiUrl', 'apiType', 'username', 'genre', 'quality', 'accent', 'country']) {
          if (m in s) expect(typeof s[m]).toBe('string');
        }
        if ('listeners' in s) expect(isText(s.listeners) || Number.isFinite(s.listeners)).toBe(true);
        if ('featured' in s) expect(typeof s.featured).toBe('boolean');
        expect(s.logo === null || (isText(s.logo) && s.logo !== '')).toBe(true);
      }
    }));
  });
});
