import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer, type Reply } from '../testing/now-playing-fakes';
import { fetchShoutcastStats } from './shoutcast';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

describe('fetchShoutcastStats', () => {
  it('maps the JSON answer with its fall-backs and sends the user agent', async () => {
    const server = fakeServer({
      '/stats?json=1': { body: { currentlisteners: 12, peaklisteners: 0, maxlisteners: 500, bitrate: '', songtitle: '', currentsong: 'A - B', servertitle: 'Hits' } },
    });
    const stats = await fetchShoutcastStats(server.send, 'http://radio.test:8010/stream;?x=1');
    expect(stats).toEqual({
      listeners: 12, peak: '0', max: '500', bitrate: '128', serverurl: 'http://radio.test:8010/stream;?x=1',
      servertitle: 'Hits', songtitle: 'A - B', artist: '', title: '',
    });
    expect(server.requests).toEqual([{
      url: 'http://radio.test:8010/stats?json=1',
      headers: { 'User-Agent': 'Tunora/1.0', Accept: 'application/json' },
    }]);
  });

  it('takes only text and numbers from the answer: other values count as missing', async () => {
    const server = fakeServer({
      '/stats?json=1': { body: {
        listeners: { n: 5 }, currentlisteners: [7], peaklisteners: true, maxlisteners: 1.5, bitrate: ['128'],
        serverurl: {}, servertitle: null, songtitle: { text: 'X - Y' }, currentsong: 1999, artist: [], title: false,
      } },
    });
    expect(await fetchShoutcastStats(server.send, 'http://r.test')).toEqual({
      listeners: '0', peak: '0', max: '1.5', bitrate: '128', serverurl: 'http://r.test',
      servertitle: 'Radio Station', songtitle: '1999', artist: '', title: '',
    });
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
    expect(log.texts('error')).toEqual(['Error fetching Shoutcast stats:']);
    expect(server.requests[1]).toEqual({ url: 'http://r.test:9000/7.html', headers: { 'User-Agent': 'Tunora/1.0' } });
  });

  it('gives null when /7.html has no status line, and logs a failed fallback', async () => {
    const noMatch = fakeServer({ '/stats?json=1': { status: 404, body: '' }, '/7.html': { body: '<body>1,2,3</body>' } });
    expect(await fetchShoutcastStats(noMatch.send, 'http://r.test')).toBeNull();
    expect(log.texts('error')).toEqual(['Error fetching Shoutcast stats:']);

    log.clear();
    const down = fakeServer({ '/stats?json=1': new Error('down'), '/7.html': new Error('down') });
    expect(await fetchShoutcastStats(down.send, 'http://r.test')).toBeNull();
    expect(log.texts('error')).toEqual(['Error fetching Shoutcast stats:', 'Error fetching 7.html:']);
  });
});
