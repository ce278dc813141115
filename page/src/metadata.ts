// Now-playing data: polls the current station's stream server (Shoutcast, Icecast or Centova
// Cast) through the host's request helper while the station plays, turns each answer into the
// NowPlaying record the card shows, and keeps the history of songs seen, newest first.
import { effect, signal, type ReadonlySignal } from '@preact/signals';
import { normalizeUrl } from './catalogue';
import type { Scheduler } from './scheduler';
import type { HistoryEntry, NowPlaying, RequestOptions, RequestResult, Station } from './types';

export type SendRequest = (options: RequestOptions) => Promise<RequestResult>;

/** The normalised answer of one status query; `songtitle` is never empty. */
export interface StreamStats {
  listeners?: unknown;
  peak?: unknown;
  max?: unknown;
  bitrate?: unknown;
  servertitle?: unknown;
  songtitle: unknown;
  artist?: unknown;
  title?: unknown;
  album?: unknown;
  cover?: unknown;
  rawmeta?: unknown;
  serverurl?: unknown;
}

const USER_AGENT = 'Tunora/1.0';
const POLL_INTERVAL_MS = 18_000;
const TICK_MS = 150;
const HISTORY_LIMIT = 50;

/** What the page records when no cover address is known (NowPlaying's `cover` is typed as text). */
const NO_COVER = '';

export const INITIAL_NOW_PLAYING: NowPlaying = Object.freeze({
  artist: 'Učitavanje...',
  song: 'Naziv pjesme',
  cover: NO_COVER,
  liveListeners: '0',
}) as NowPlaying;

type Record_ = Record<string, unknown>;

/** The first truthy value, else the fallback (absent, null, false, 0 and "" count as missing). */
function firstOf(fallback: unknown, ...values: unknown[]): unknown {
  for (const v of values) if (v) return v;
  return fallback;
}

/**
 * scheme://host:port of an absolute address; the path, query and user information are never
 * used. An explicit port equal to the scheme's own default counts as none, which the URL parser
 * already does for http:80 and https:443. Throws when the address cannot be parsed.
 */
export function serverOrigin(baseUrl: string, defaultPort: number, scheme?: string): string {
  const url = new URL(baseUrl);
  return `${scheme ?? url.protocol}//${url.hostname}:${url.port || defaultPort}`;
}

/** The answer's body as JSON: already parsed, or parsed here (a text that does not parse throws). */
function answerJson(result: RequestResult): unknown {
  return typeof result.data === 'string' ? JSON.parse(result.data) : result.data;
}

const isSuccess = (status: number) => status >= 200 && status <= 299;

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function fetchShoutcastStats(sendRequest: SendRequest, baseUrl: string): Promise<StreamStats | null> {
  let origin: string;
  try {
    origin = serverOrigin(baseUrl, 8000);
    const result = await sendRequest({
      url: `${origin}/stats?json=1`,
      headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
    });
    if (!isSuccess(result.status)) throw new Error('Failed to fetch stats');
    const a = answerJson(result) as Record_;
    return {
      listeners: firstOf('0', a.listeners, a.currentlisteners),
      peak: firstOf('0', a.peaklisteners),
      max: firstOf('0', a.maxlisteners),
      bitrate: firstOf('128', a.bitrate),
      serverurl: firstOf(baseUrl, a.serverurl),
      servertitle: firstOf('Radio Station', a.servertitle),
      songtitle: firstOf('Unknown', a.songtitle, a.currentsong),
      artist: firstOf('', a.artist),
      title: firstOf('', a.title),
    };
  } catch (error) {
    console.error('Error fetching Shoutcast stats:', error);
  }
  // The server's plain status line: listeners, status, peak, max, unique, bit rate, song.
  try {
    const result = await sendRequest({
      url: `${serverOrigin(baseUrl, 8000)}/7.html`,
      headers: { 'User-Agent': USER_AGENT },
    });
    const m = /<body>(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(.+)<\/body>/.exec(String(result.text ?? ''));
    if (!m) return null;
    return { listeners: m[1], peak: m[3], max: m[4], bitrate: m[6], songtitle: m[7] };
  } catch (error) {
    console.error('Error fetching 7.html:', error);
    return null;
  }
}

export async function fetchIcecastStats(sendRequest: SendRequest, baseUrl: string): Promise<StreamStats | null> {
  try {
    const result = await sendRequest({
      url: `${serverOrigin(baseUrl, 8000)}/status-json.xsl`,
      headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
    });
    if (!isSuccess(result.status)) throw new Error('Failed to fetch stats');
    const answer = answerJson(result) as Record_;
    const source = (answer.icestats as Record_ | undefined)?.source;
    const s = (Array.isArray(source) && source.length > 0 ? source[0] : source ?? {}) as Record_;
    return {
      listeners: firstOf('0', s.listeners),
      peak: firstOf('0', s.listener_peak),
      bitrate: firstOf('128', s.bitrate),
      servertitle: firstOf('Radio Station', s.server_name, s.servertitle),
      // Icecast names a mount's current song in `title`; `yp_currently_playing` exists only for
      // mounts listed in a public directory. The description is a last resort, not the song.
      songtitle: firstOf('Unknown', s.yp_currently_playing, s.title, s.server_description),
      artist: '',
      title: firstOf('', s.title, s.yp_currently_playing),
      serverurl: firstOf(baseUrl, s.server_url),
    };
  } catch (error) {
    console.error('Error fetching Icecast stats:', error);
    return null;
  }
}

export async function fetchCentovaCastStats(
  sendRequest: SendRequest,
  baseUrl: string,
  username: string | null | undefined,
): Promise<StreamStats | null> {
  console.log('fetchCentovaCastStats called:', { baseUrl, username });
  if (!username) {
    console.warn('Centova Cast API zahteva username');
    return null;
  }
  try {
    const url = new URL(baseUrl);
    let scheme = url.protocol;
    if (scheme === 'https:' && url.port === '2199') {
      scheme = 'http:';
      console.log('Prebacujem na HTTP za port 2199');
    }
    const origin = serverOrigin(baseUrl, 2199, scheme);
    const streaminfoUrl = `${origin}/rpc/${encodeURIComponent(username)}/streaminfo.get`;
    const rpcUrl = `${origin}/rpc`;
    console.log('Centova Cast endpoint URL-ovi:', { streaminfoUrl, rpcUrl });

    let answer: Record_;
    try {
      const result = await sendRequest({
        url: streaminfoUrl,
        headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
      });
      if (!isSuccess(result.status)) throw new Error(`GET failed: ${result.status}`);
      answer = answerJson(result) as Record_;
      if (!answer.type && (answer.title || answer.track)) answer = { type: 'result', data: [answer] };
    } catch (error) {
      console.log('GET streaminfo.get neuspešan, pokušavam POST JSON-RPC:', errorMessage(error));
      const result = await sendRequest({
        url: rpcUrl,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'User-Agent': USER_AGENT, Accept: 'application/json' },
        body: JSON.stringify({ method: 'getStatus', params: { username: String(username) }, id: 1 }),
      });
      if (!isSuccess(result.status)) {
        throw new Error(`Failed to fetch Centova Cast stats: ${result.status} - ${result.text}`);
      }
      answer = answerJson(result) as Record_;
    }

    console.log('Centova Cast raw response:', answer);
    if (answer.type === 'result' && Array.isArray(answer.data) && answer.data.length > 0) {
      const station = answer.data[0] as Record_;
      const track = (station.track || {}) as Record_;
      console.log('Centova Cast parsed stationData:', station);
      console.log('Centova Cast parsed track:', track);
      const stats: StreamStats = {
        listeners: String(firstOf('0', station.listeners)),
        peak: String(firstOf('0', station.maxlisteners)),
        bitrate: firstOf('128 Kbps', station.bitrate),
        servertitle: firstOf('Radio Station', station.title),
        songtitle: firstOf('Unknown', station.song, track.title),
        artist: firstOf('', track.artist),
        title: firstOf('', track.title, station.song),
        album: firstOf('', track.album),
        cover: firstOf('', track.imageurl),
        rawmeta: firstOf('', station.rawmeta),
        serverurl: firstOf(baseUrl, station.tuneinurl),
      };
      console.log('Centova Cast final result:', stats);
      return stats;
    }
    console.warn('Centova Cast response format nije očekivani format:', answer);
    return null;
  } catch (error) {
    console.error('Error fetching Centova Cast stats:', error);
    return null;
  }
}

/** Chooses the status query by `apiType` (exact, case-sensitive names); "auto" tries Shoutcast, then Icecast. */
export async function fetchCentovaMetadata(
  sendRequest: SendRequest,
  baseUrl: string,
  apiType: string = 'auto',
  username: string | null = null,
): Promise<StreamStats | null> {
  try {
    console.log('fetchCentovaMetadata called:', { baseUrl, apiType, username });
    if (apiType === 'centova' || apiType === 'centovacast') {
      console.log('Pozivam fetchCentovaCastStats...');
      const result = await fetchCentovaCastStats(sendRequest, baseUrl, username);
      console.log('fetchCentovaCastStats rezultat:', result);
      if (result) return result;
    } else if (apiType === 'shoutcast' || apiType === 'auto' || apiType === 'icecast') {
      if (apiType !== 'icecast') {
        console.log('Pozivam fetchShoutcastStats...');
        const result = await fetchShoutcastStats(sendRequest, baseUrl);
        console.log('fetchShoutcastStats rezultat:', result);
        if (result) return result;
      }
      if (apiType !== 'shoutcast') {
        console.log('Pozivam fetchIcecastStats...');
        const result = await fetchIcecastStats(sendRequest, baseUrl);
        console.log('fetchIcecastStats rezultat:', result);
        if (result) return result;
      }
    }
    console.log('fetchCentovaMetadata: nijedan API nije vratio podatke');
    return null;
  } catch (error) {
    console.error('Error fetching Centova metadata:', error);
    return null;
  }
}

const SEPARATORS = [' - ', ' – ', ' — ', ': ', ' / '];

/** Splits "Artist - Song" at the first separator that occurs exactly once. Throws on a non-text title. */
export function splitSongTitle(text: unknown): { artist: string; song: string } {
  if (text === undefined || text === null || text === '' || text === 'Unknown') {
    return { artist: 'Unknown Artist', song: 'Unknown Song' };
  }
  if (typeof text !== 'string') throw new TypeError(`song title is not text: ${String(text)}`);
  for (const separator of SEPARATORS) {
    const pieces = text.split(separator);
    if (pieces.length === 2) return { artist: pieces[0].trim(), song: pieces[1].trim() };
  }
  return { artist: 'Radio Station', song: text.trim() };
}

/** A song's time as the history shows it: HH:MM on the 24-hour clock, in "sr-RS". */
export function historyTime(ms: number): string {
  return new Date(ms).toLocaleTimeString('sr-RS', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
}

/** The history after seeing a song: a new entry on top only when the song or the artist changed. */
export function addToHistory(history: HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const newest = history[0];
  if (newest && newest.song === entry.song && newest.artist === entry.artist) return history;
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}

function stationFallback(station: Station): NowPlaying {
  return {
    artist: 'Radio Station',
    song: station.name || 'Unknown',
    cover: NO_COVER,
    liveListeners: String(station.listeners || '0'),
  };
}

function formatListeners(listeners: unknown): string {
  if (typeof listeners === 'number') return listeners.toLocaleString();
  return listeners === undefined || listeners === null ? '0' : String(listeners);
}

export interface PollTarget {
  sendRequest: SendRequest;
  /**
   * Asked when the answer is in. False drops it: the station stopped being current or playback
   * stopped meanwhile, and an answer must never show or record a song under another station.
   */
  stillWanted(): boolean;
  setNowPlaying(nowPlaying: NowPlaying): void;
  /** Called with each song seen; the history decides whether it is new. */
  songSeen(song: { song: string; artist: string; cover: string }): void;
}

/** One poll of the given (current) station. */
export async function pollNowPlaying(station: Station, target: PollTarget): Promise<void> {
  if (!station.apiUrl) {
    console.warn('Current station nema apiUrl:', station);
    target.setNowPlaying(stationFallback(station));
    return;
  }
  console.log('=== METADATA FETCH DEBUG ===');
  console.log('Current Station:', station);
  console.log('API URL:', station.apiUrl);
  console.log('API Type:', station.apiType || 'auto');
  console.log('Username:', station.username || 'N/A');
  console.log('Stream URL:', station.streamUrl);

  let stats: StreamStats | null = null;
  let nowPlaying: NowPlaying;
  try {
    stats = await fetchCentovaMetadata(
      target.sendRequest,
      normalizeUrl(station.apiUrl),
      station.apiType || 'auto',
      station.username || null,
    );
    if (!target.stillWanted()) return;
    console.log('Metadata dobijeno od API-ja:', stats);
    console.log('========================');
    if (!stats) {
      console.warn('Metadata je null, koristim fallback');
      target.setNowPlaying(stationFallback(station));
      return;
    }
    console.log('Parsiranje metadata:', stats);
    let artist: string;
    let song: string;
    if (stats.artist && stats.title) {
      artist = stats.artist as string;
      song = stats.title as string;
    } else {
      const split = splitSongTitle(stats.songtitle);
      artist = split.artist || (stats.artist as string) || 'Unknown Artist';
      song = split.song || 'Unknown Song';
    }
    console.log('Parsirani podaci:', { artist, song });
    const cover = stats.cover && String(stats.cover).trim() !== '' ? (stats.cover as string) : NO_COVER;
    nowPlaying = {
      artist,
      song,
      cover,
      liveListeners: formatListeners(stats.listeners),
      servertitle: (stats.servertitle as string) || station.name,
      bitrate: (stats.bitrate as string | number) || station.quality,
    };
  } catch (error) {
    if (!target.stillWanted()) return;
    console.error('Error fetching metadata:', error);
    target.setNowPlaying(stationFallback(station));
    return;
  }
  console.log('Postavljam metadata state:', nowPlaying);
  target.setNowPlaying(nowPlaying);
  target.songSeen({ song: nowPlaying.song, artist: nowPlaying.artist, cover: nowPlaying.cover });
}

export interface NowPlayingStore {
  nowPlaying: ReadonlySignal<NowPlaying>;
  /** Newest first, at most 50; lives as long as the page. */
  history: ReadonlySignal<HistoryEntry[]>;
  /** Counts up every 150 ms while playing; the card renders anew on it (the level meter). */
  tick: ReadonlySignal<number>;
  dispose(): void;
}

/**
 * Polls the current station at once and every 18 s while `playing` is on, restarting on every
 * replacement of the current station record (a directory refresh included), and stops on pause.
 * NowPlaying keeps its last value while paused. A poll already under way when its schedule ends
 * still completes, but its answer is dropped: only polls of the live schedule may show a song or
 * add to the history. Station ids alone would not do: a directory refresh can put a record with
 * another server (or, for entries numbered by position, another station) under the same id.
 */
export function createNowPlaying(deps: {
  scheduler: Scheduler;
  sendRequest: SendRequest;
  currentStation: ReadonlySignal<Station>;
  playing: ReadonlySignal<boolean>;
}): NowPlayingStore {
  const { scheduler, sendRequest, currentStation, playing } = deps;
  const nowPlaying = signal<NowPlaying>(INITIAL_NOW_PLAYING);
  const history = signal<HistoryEntry[]>([]);
  const tick = signal(0);
  let schedule = 0; // counts schedules; a poll's answer counts only while its own is the live one

  const pollOnce = (station: Station, mine: number) => {
    void pollNowPlaying(station, {
      sendRequest,
      stillWanted: () => schedule === mine,
      setNowPlaying: (value) => { nowPlaying.value = value; },
      songSeen: ({ song, artist, cover }) => {
        history.value = addToHistory(history.peek(), { song, artist, cover, time: historyTime(scheduler.now()) });
      },
    });
  };

  const stopPolling = effect(() => {
    const station = currentStation.value;
    const on = playing.value;
    const mine = ++schedule;
    if (!on) return;
    pollOnce(station, mine);
    const timer = scheduler.setInterval(() => pollOnce(station, mine), POLL_INTERVAL_MS);
    return () => scheduler.clearInterval(timer);
  });

  const stopTick = effect(() => {
    if (!playing.value) return;
    const timer = scheduler.setInterval(() => { tick.value = tick.peek() + 1; }, TICK_MS);
    return () => scheduler.clearInterval(timer);
  });

  return {
    nowPlaying,
    history,
    tick,
    dispose() {
      stopPolling();
      schedule++;
      stopTick();
    },
  };
}
