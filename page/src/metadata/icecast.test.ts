import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer, type Reply } from '../testing/now-playing-fakes';
import { fetchIcecastStats } from './icecast';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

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
      listeners: 3, peak: '9', bitrate: '128', servertitle: 'Mount', songtitle: 'One', artist: '', title: 'One', serverurl: 'http://home',
    });
    expect(server.requests[0].headers).toEqual({ 'User-Agent': 'Tunora/1.0', Accept: 'application/json' });
  });

  it.each([
    ['members that are not text', { icestats: { source: { listeners: {}, listener_peak: [3], bitrate: true, server_name: { a: 1 }, servertitle: 'S', yp_currently_playing: ['x'], title: { t: 'A - B' }, server_description: 'D', server_url: 7 } } },
      { listeners: '0', peak: '0', bitrate: '128', servertitle: 'S', songtitle: 'D', artist: '', title: '', serverurl: '7' }],
    ['a source list led by something that is no record', { icestats: { source: [null, { title: 'A - B' }] } }, {}],
    ['a source that is text', { icestats: { source: 'A - B' } }, {}],
    ['icestats that is a list', { icestats: [{ source: { title: 'A - B' } }] }, {}],
  ])('%s: only text counts', async (_, body, stats) => {
    const server = fakeServer({ '/status-json.xsl': { body } });
    expect(await fetchIcecastStats(server.send, 'http://ice.test')).toEqual({
      listeners: '0', peak: '0', bitrate: '128', servertitle: 'Radio Station', songtitle: 'Unknown', artist: '', title: '', serverurl: 'http://ice.test',
      ...stats,
    });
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
    expect(log.texts('error')).toEqual(['Error fetching Icecast stats:']);
  });
});
