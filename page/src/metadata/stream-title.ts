// What the card shows when a stream carries its own titles: the status server's answer wherever
// it names a song, else the title heard in the stream, else the poll's record (or the station's
// own name).
import type { NowPlaying, Station } from '../types';
import { NO_COVER } from './fallback';

/** A poll's record, and whether the status server named a song in it. */
export interface Polled {
  value: NowPlaying;
  namesSong: boolean;
}

/** A title heard in the stream; `artist` empty when the title names none. */
export interface StreamSong {
  artist: string;
  song: string;
}

/**
 * NowPlaying from the last poll and the stream's title now heard on `station`; null when neither
 * is there yet. A heard title without an artist shows the station's name as the artist. The
 * listener count, server title and bit rate stay those of the poll.
 */
export function nowPlayingOf(polled: Polled | null, heard: StreamSong | null, station: Station): NowPlaying | null {
  if (!heard || polled?.namesSong) return polled?.value ?? null;
  const base = polled?.value;
  return {
    artist: heard.artist || station.name || 'Radio Station',
    song: heard.song,
    cover: NO_COVER,
    liveListeners: base?.liveListeners ?? String(station.listeners || '0'),
    servertitle: base?.servertitle ?? station.name,
    bitrate: base?.bitrate ?? station.quality,
  };
}
