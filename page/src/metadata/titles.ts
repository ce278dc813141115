// Which artist and song a status answer names: the server's own pair when it gives both apart,
// else its one song title split at a separator.
import type { StreamStats } from './stream-stats';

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

/**
 * The artist and song of a status record: `artist` and `title` when both are set, else the split
 * `songtitle` with "Unknown Artist" and "Unknown Song" for empty pieces (the record's own artist
 * first). Throws when it has to split a song title that is not text.
 */
export function songOf(stats: StreamStats): { artist: string; song: string } {
  if (stats.artist && stats.title) return { artist: stats.artist as string, song: stats.title as string };
  const split = splitSongTitle(stats.songtitle);
  return {
    artist: split.artist || (stats.artist as string) || 'Unknown Artist',
    song: split.song || 'Unknown Song',
  };
}
