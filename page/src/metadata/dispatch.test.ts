import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from '../testing/core-fakes';
import { fakeServer } from '../testing/now-playing-fakes';
import { fetchCentovaMetadata } from './dispatch';

let log: ReturnType<typeof recordConsole>;
beforeEach(() => { log = recordConsole(); });
afterEach(() => { vi.restoreAllMocks(); });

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
    expect(log.texts().at(-1)).toBe('fetchCentovaMetadata: nijedan API nije vratio podatke');
  });

  it('auto stops at the first source that answers', async () => {
    const server = fakeServer({ '/7.html': { body: '<body>1,1,1,1,1,64,Jingle</body>' } });
    expect(await fetchCentovaMetadata(server.send, 'http://s.test')).toMatchObject({ songtitle: 'Jingle' });
    expect(server.requests).toHaveLength(2);
    expect(log.texts()).toEqual(expect.arrayContaining(['fetchCentovaMetadata called:', 'Pozivam fetchShoutcastStats...', 'fetchShoutcastStats rezultat:']));
    expect(log.texts()).not.toContain('Pozivam fetchIcecastStats...');
  });
});
