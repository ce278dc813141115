// One poll of the current station's server: the status query through the request helper, and
// its answer turned into the NowPlaying record the card shows (the station's own name when the
// station has no status address or no answer came).
import type { NowPlaying, Station } from '../types';
import { normalizeUrl } from '../url';
import { fetchCentovaMetadata } from './dispatch';
import { NO_COVER, stationFallback } from './fallback';
import type { SendRequest, StreamStats } from './stream-stats';
import { songOf } from './titles';

function formatListeners(listeners: string | number | undefined): string {
  if (typeof listeners === 'number') return listeners.toLocaleString();
  return listeners ?? '0';
}

export interface PollTarget {
  sendRequest: SendRequest;
  /**
   * Asked when the answer is in. False drops it: the station stopped being current or playback
   * stopped meanwhile, and an answer must never show or record a song under another station.
   */
  stillWanted(): boolean;
  /**
   * The poll's record; `namesSong` says whether the status server named a song in it (false for
   * the station's own name and for an answer without a song, "Unknown").
   */
  setNowPlaying(nowPlaying: NowPlaying, namesSong: boolean): void;
  /** Called with each song seen; the history decides whether it is new. */
  songSeen(song: { song: string; artist: string; cover: string }, namesSong: boolean): void;
}

/** One poll of the given (current) station. */
export async function pollNowPlaying(station: Station, target: PollTarget): Promise<void> {
  if (!station.apiUrl) {
    console.warn('Current station nema apiUrl:', station);
    target.setNowPlaying(stationFallback(station), false);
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
  let namesSong = false;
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
      target.setNowPlaying(stationFallback(station), false);
      return;
    }
    console.log('Parsiranje metadata:', stats);
    const { artist, song } = songOf(stats);
    namesSong = song !== 'Unknown Song';
    console.log('Parsirani podaci:', { artist, song });
    const cover = stats.cover && stats.cover.trim() !== '' ? stats.cover : NO_COVER;
    nowPlaying = {
      artist,
      song,
      cover,
      liveListeners: formatListeners(stats.listeners),
      servertitle: stats.servertitle || station.name,
      bitrate: stats.bitrate || station.quality,
    };
  } catch (error) {
    if (!target.stillWanted()) return;
    console.error('Error fetching metadata:', error);
    target.setNowPlaying(stationFallback(station), false);
    return;
  }
  console.log('Postavljam metadata state:', nowPlaying);
  target.setNowPlaying(nowPlaying, namesSong);
  target.songSeen({ song: nowPlaying.song, artist: nowPlaying.artist, cover: nowPlaying.cover }, namesSong);
}
