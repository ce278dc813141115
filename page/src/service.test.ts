import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { fetchStationDirectory, sendUsageEvent, serviceBaseUrl } from './service';
import { buildStationSubmission, fetchBanners, sendContactEmail, submitStation, type StationSubmission } from './engagement/requests';
import { BUILT_IN_STATIONS, createCatalogue } from './catalogue';
import { pageHost } from './host';
import { globalScheduler, recordConsole } from './testing/core-fakes';

/** The page adapter's identity, as the service calls see it. */
let identity: { getInstallationIdentity: MockInstance<typeof pageHost.getInstallationIdentity> };

/** 'hang': no answer until the page aborts the request; a stream: headers at once, then that body. */
type Answer = { status: number; body: string | ReadableStream<Uint8Array>; type?: string; length?: number } | Error | 'hang';
let answers: Answer[];
let requests: { url: string; init: RequestInit | undefined }[];
let signals: (AbortSignal | null | undefined)[];
/** Hung requests not yet aborted, and the most there ever were at once; paths that always hang. */
let hung: { open: number; most: number; paths: Set<string> };
let log: ReturnType<typeof recordConsole>;

/** The service answers the next request with the given status and body. */
function answer(status: number, body: unknown, type = 'application/json', length?: number) {
  answers.push({ status, body: typeof body === 'string' ? body : JSON.stringify(body), type, length });
}

beforeEach(() => {
  answers = [];
  requests = [];
  signals = [];
  hung = { open: 0, most: 0, paths: new Set() };
  log = recordConsole();
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    const { signal, ...rest } = init ?? {};
    requests.push({ url, init: Object.keys(rest).length > 0 ? rest : undefined });
    signals.push(signal);
    const next = hung.paths.has(new URL(url).pathname) ? 'hang' : answers.shift();
    if (!next) throw new Error('no answer queued');
    if (next instanceof Error) throw next;
    if (next === 'hang') {
      hung.most = Math.max(hung.most, ++hung.open);
      return new Promise<Response>((_, reject) => signal?.addEventListener('abort', () => {
        hung.open--;
        reject(signal.reason);
      }));
    }
    const headers: Record<string, string> = next.type ? { 'Content-Type': next.type } : {};
    if (next.length !== undefined) headers['Content-Length'] = String(next.length);
    return new Response(next.body, { status: next.status, headers });
  });
  identity = { getInstallationIdentity: vi.spyOn(pageHost, 'getInstallationIdentity') };
  identity.getInstallationIdentity.mockResolvedValue({ installationId: 'id-1', firstRun: false });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it('calls the service at the build-time base address', () => {
  expect(serviceBaseUrl).toMatch(/^https?:\/\/[^/]+(\/.*[^/])?$/);
});

describe('fetchStationDirectory', () => {
  it('returns the whole answer of a plain GET', async () => {
    answer(200, { stations: [], other: 1 });
    await expect(fetchStationDirectory()).resolves.toEqual({ stations: [], other: 1 });
    expect(requests).toEqual([{ url: `${serviceBaseUrl}/api/stations`, init: undefined }]);
  });

  it.each([
    ['status 500 with a JSON body', 500, { stations: [{ name: 'x' }] }, 'Failed to fetch stations'],
    ['status 404', 404, 'Not found', 'Failed to fetch stations'],
    ['an HTML answer', 200, '<html>', /JSON|Unexpected/],
  ])('fails on %s', async (_, status, body, error) => {
    answer(status, body);
    await expect(fetchStationDirectory()).rejects.toThrow(error);
  });

  it('fails when the network does', async () => {
    answers.push(new TypeError('Failed to fetch'));
    await expect(fetchStationDirectory()).rejects.toThrow('Failed to fetch');
  });
});

describe('fetchBanners', () => {
  const banner = { imageUrl: 'http://127.0.0.1/b.png', extra: 1 };
  it.each([
    ['a list', 200, { success: true, banners: [banner] }, [banner]],
    ['an empty list', 200, { success: true, banners: [] }, []],
    ['success false: no change', 200, { success: false, banners: [banner] }, null],
    ['success "true": no change', 200, { success: 'true', banners: [banner] }, null],
    ['banners not a list: no change', 201, { success: true, banners: {} }, null],
    ['a JSON null: no change', 200, null, null],
  ])('%s', async (_, status, body, outcome) => {
    answer(status, body);
    await expect(fetchBanners()).resolves.toEqual(outcome);
    expect(log.lines).toEqual([]);
    expect(requests[0]).toEqual({ url: `${serviceBaseUrl}/api/banners`, init: undefined });
  });

  it.each([
    ['status 503', () => answer(503, { success: true, banners: [banner] }), 'Failed to fetch banners'],
    ['a body that is not JSON', () => answer(200, 'oops', 'text/html'), 'JSON'],
    ['no answer', () => answers.push(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('%s empties the banners and writes the error', async (_, queue, message) => {
    queue();
    await expect(fetchBanners()).resolves.toEqual([]);
    expect(log.lines).toHaveLength(1);
    expect(log.lines[0]).toMatchObject({ level: 'error', text: 'Error fetching banners:' });
    expect(String(log.lines[0].values[0])).toContain(message);
  });
});

describe('submitStation', () => {
  const submission: StationSubmission = {
    createdAt: 1700000000123,
    listeners: '5',
    accent: 'rgba(1, 2, 3, 0.4)',
    quality: '128k',
    genre: 'JAZZ',
    username: '',
    apiType: 'auto',
    apiUrl: 'http://10.0.0.1:8000',
    streamUrl: 'http://10.0.0.1:8000/live',
    name: 'Nova "stanica"',
  };

  it('POSTs the proposal as compact JSON in its fixed key order', async () => {
    answer(200, { success: true });
    await submitStation(submission);
    expect(requests).toEqual([
      {
        url: `${serviceBaseUrl}/api/stations/submit`,
        init: { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: expect.any(String) },
      },
    ]);
    expect(requests[0].init!.body).toBe(
      '{"name":"Nova \\"stanica\\"","streamUrl":"http://10.0.0.1:8000/live","apiUrl":"http://10.0.0.1:8000",' +
        '"apiType":"auto","username":"","genre":"JAZZ","quality":"128k","accent":"rgba(1, 2, 3, 0.4)",' +
        '"listeners":"5","createdAt":1700000000123}',
    );
  });

  it.each([
    ['200, success, no message', 200, { success: true }, { outcome: 'accepted' }],
    ['201, success, a message', 201, { success: true, message: 'Hvala' }, { outcome: 'accepted', message: 'Hvala' }],
    ['409, refused with a message', 409, { success: false, message: 'Već postoji' }, { outcome: 'refused', message: 'Već postoji' }],
    ['200, success false', 200, { success: false }, { outcome: 'refused' }],
    ['500, success true', 500, { success: true, message: 'x' }, { outcome: 'refused', message: 'x' }],
    ['200, JSON null', 200, null, { outcome: 'refused' }],
  ])('%s', async (_, status, body, outcome) => {
    answer(status, body);
    await expect(submitStation(submission)).resolves.toEqual(outcome);
    expect(log.lines).toEqual([]);
  });

  it.each([
    ['an HTML error page', () => answer(502, '<html>Bad gateway</html>', 'text/html')],
    ['no answer', () => answers.push(new TypeError('Failed to fetch'))],
  ])('%s gives failed and writes the error', async (_, queue) => {
    queue();
    await expect(submitStation(submission)).resolves.toEqual({ outcome: 'failed' });
    expect(log.texts('error')).toEqual(['Error submitting station:']);
  });

  it('builds the proposal from the form with its addresses trimmed and completed', () => {
    const form = { ...submission, streamUrl: '  10.0.0.1:8000/live ', apiUrl: ' HTTPS://Api.example ', name: ' kept ' };
    expect(buildStationSubmission(form, 42)).toEqual({
      ...submission,
      name: ' kept ',
      streamUrl: 'http://10.0.0.1:8000/live',
      apiUrl: 'HTTPS://Api.example',
      createdAt: 42,
    });
    expect(buildStationSubmission({ ...form, apiUrl: '   ' }, 42).apiUrl).toBe('');
  });
});

describe('sendUsageEvent', () => {
  it.each([
    [true, '{"installationId":"id-1","firstRun":true,"event":"installation","appVersion":"1.0.0","platform":"desktop","arch":""}'],
    [false, '{"installationId":"id-1","firstRun":false,"event":"app_start","appVersion":"1.0.0","platform":"desktop","arch":""}'],
  ])('firstRun %s sends its event', async (firstRun, body) => {
    identity.getInstallationIdentity.mockResolvedValue({ installationId: 'id-1', firstRun });
    answer(500, 'ignored', 'text/plain');
    await sendUsageEvent();
    expect(requests).toEqual([
      { url: `${serviceBaseUrl}/api/track`, init: { method: 'POST', headers: { 'Content-Type': 'application/json' }, body } },
    ]);
    expect(log.lines).toEqual([]);
  });

  it('without an identity sends nothing and writes the error', async () => {
    identity.getInstallationIdentity.mockRejectedValue('Permission denied (os error 13)');
    await sendUsageEvent();
    expect(requests).toEqual([]);
    expect(log.lines).toEqual([{ level: 'error', text: expect.any(String), values: ['Permission denied (os error 13)'] }]);
  });

  it('a failed request is written and otherwise ignored', async () => {
    answers.push(new TypeError('Failed to fetch'));
    await expect(sendUsageEvent()).resolves.toBeUndefined();
    expect(log.texts('error')).toHaveLength(1);
  });
});

describe('sendContactEmail', () => {
  it('POSTs the id and the address', async () => {
    answer(200, { success: true });
    await expect(sendContactEmail('ana@example.rs')).resolves.toBe(true);
    expect(requests[0]).toEqual({
      url: `${serviceBaseUrl}/api/license/contact`,
      init: { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"installationId":"id-1","email":"ana@example.rs"}' },
    });
  });

  it.each([
    ['success false', 200, { success: false }],
    ['status 400 with success true', 400, { success: true }],
  ])('%s is no success, silently', async (_, status, body) => {
    answer(status, body);
    await expect(sendContactEmail('a@b')).resolves.toBe(false);
    expect(log.lines).toEqual([]);
  });

  it.each([
    ['an answer that is not JSON', () => answer(200, 'ok', 'text/plain')],
    ['no answer', () => answers.push(new TypeError('Failed to fetch'))],
    ['no identity', () => identity.getInstallationIdentity.mockRejectedValue('no id')],
  ])('%s is no success and writes the error', async (_, arrange) => {
    arrange();
    await expect(sendContactEmail('a@b')).resolves.toBe(false);
    expect(log.texts()).toEqual(['Greška pri snimanju email-a:']);
  });
});

describe('limits of every service call', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  const proposal = buildStationSubmission(
    { name: 'N', streamUrl: 's', apiUrl: '', apiType: 'auto', username: '', genre: '', quality: '', accent: '', listeners: '' },
    1,
  );
  // Each call with the outcome of its failure and the console line it writes.
  const calls: [string, () => Promise<unknown>, unknown, string][] = [
    ['the directory', () => fetchStationDirectory().catch((error: Error) => error.message), 'No answer from the service within 15 s', ''],
    ['the banners', () => fetchBanners(), [], 'Error fetching banners:'],
    ['a proposal', () => submitStation(proposal), { outcome: 'failed' }, 'Error submitting station:'],
    ['the usage event', () => sendUsageEvent(), undefined, 'Error sending usage event:'],
    ['a contact address', () => sendContactEmail('a@b'), false, 'Greška pri snimanju email-a:'],
  ];

  it.each(calls)('%s is given up after 15 s without an answer, its request aborted', async (_, call, outcome, line) => {
    answers.push('hang');
    let ended = false;
    const result = call().finally(() => { ended = true; });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(ended).toBe(false);
    expect(signals[0]?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);
    await expect(result).resolves.toEqual(outcome);
    expect(signals[0]?.aborted).toBe(true);
    expect(log.texts()).toEqual(line ? [line] : []);
    if (line) expect(String(log.lines[0].values[0])).toContain('No answer from the service within 15 s');
  });

  it('an answer whose body stops coming is given up after 15 s too', async () => {
    const stalled = new ReadableStream<Uint8Array>({ start(c) { c.enqueue(new TextEncoder().encode('{"stations":[')); } });
    answers.push({ status: 200, body: stalled });
    const result = fetchStationDirectory().catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(15_000);
    await expect(result).resolves.toBe('No answer from the service within 15 s');
    expect(signals[0]?.aborted).toBe(true);
  });

  const huge = JSON.stringify({ stations: [], padding: 'x'.repeat(4 * 1024 * 1024) });
  /** The huge answer in 64 KiB pieces, as a server would send it without a length. */
  const streamed = () => {
    const bytes = new TextEncoder().encode(huge);
    let at = 0;
    return new ReadableStream<Uint8Array>({
      pull(c) {
        if (at >= bytes.length) return c.close();
        c.enqueue(bytes.slice(at, (at += 65_536)));
      },
    });
  };
  it.each([
    ['declared in its length', () => answer(200, huge.slice(0, 10), 'application/json', huge.length)],
    ['sent without a length', () => answers.push({ status: 200, body: streamed() })],
  ])('an answer over 4 MiB (%s) is refused before it is parsed', async (_, queue) => {
    queue();
    await expect(fetchStationDirectory()).rejects.toThrow('The service answered more than 4 MiB');
    expect(signals[0]?.aborted).toBe(true);
    // Up to the limit is fine.
    answer(200, { stations: [], x: 1 }, 'application/json', 4 * 1024 * 1024);
    await expect(fetchStationDirectory()).resolves.toEqual({ stations: [], x: 1 });
  });

  it('a directory service that never answers holds one request at a time, and other calls go through', async () => {
    const catalogue = createCatalogue({ scheduler: globalScheduler, fetchStationDirectory });
    hung.paths.add('/api/stations');
    catalogue.start();
    for (let second = 0; second < 180; second += 5) {
      await vi.advanceTimersByTimeAsync(5_000);
      if (second === 95) {
        answer(200, { success: true, banners: [] });
        await expect(fetchBanners()).resolves.toEqual([]);
      }
    }
    catalogue.dispose();
    // Refreshes at 0, 30, ... 180 s; each given up after 15 s.
    expect(requests.filter((r) => r.url.endsWith('/api/stations'))).toHaveLength(7);
    expect(hung.most).toBe(1);
    expect(log.texts('error')).toEqual(Array(6).fill('Error fetching stations from API:'));
    expect(catalogue.stations.value).toEqual(BUILT_IN_STATIONS);
  });
});
