import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer, pollTarget, statusStation } from '../testing/now-playing-fakes';
import { fetchCentovaCastStats } from './centova';
import { fetchIcecastStats } from './icecast';
import { pollNowPlaying } from './poll';
import { fetchShoutcastStats } from './shoutcast';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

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
    await pollNowPlaying(statusStation({ apiUrl, apiType, username: 'dj one/2' }), pollTarget(server.send));
    expect(server.requests[0].url).toBe(first);
  });

  it('switches https on port 2199 to http with its console line, and POSTs to /rpc on the same origin', async () => {
    const server = fakeServer({});
    await fetchCentovaCastStats(server.send, 'https://r.test:2199/', 'dj');
    expect(log.texts()).toContain('Prebacujem na HTTP za port 2199');
    expect(server.urls()).toEqual(['GET http://r.test:2199/rpc/dj/streaminfo.get', 'POST http://r.test:2199/rpc']);
  });

  it('an address that cannot be parsed makes each query fail', async () => {
    const server = fakeServer({});
    expect(await fetchIcecastStats(server.send, 'http://')).toBeNull();
    expect(await fetchShoutcastStats(server.send, 'not a url')).toBeNull();
    expect(await fetchCentovaCastStats(server.send, '::', 'dj')).toBeNull();
    expect(server.requests).toEqual([]);
    expect(log.texts('error')).toEqual([
      'Error fetching Icecast stats:', 'Error fetching Shoutcast stats:', 'Error fetching 7.html:', 'Error fetching Centova Cast stats:',
    ]);
  });
});
