// Which artist and song a status answer names: the server's own pair when it gives both apart,
// else its one song title split at a separator.
import type { StreamStats } from './stream-stats';

const SEPARATORS = [' - ', ' – ', ' — ', ': ', ' / '];

/**
 * Splits "Artist - Song" at the first separator that occurs exactly once. Anything but text (which
 * a status record never holds) counts as no title.
 */
export function splitSongTitle(text: string | null | undefined): { artist: string; song: string } {
  if (typeof text !== 'string' || text === '' || text === 'Unknown') {
    return { artist: 'Unknown Artist', song: 'Unknown Song' };
  }
  for (const separator of SEPARATORS) {
    const pieces = text.split(separator);
    if (pieces.length === 2) return { artist: pieces[0].trim(), song: pieces[1].trim() };
  }
  return { artist: 'Radio Station', song: text.trim() };
}

/**
 * The artist and song of a status record, both non-empty text: `artist` and `title` when both are
 * set, else the split `songtitle` with "Unknown Artist" and "Unknown Song" for empty pieces (the
 * record's own artist first).
 */
export function songOf(stats: StreamStats): { artist: string; song: string } {
  if (stats.artist && stats.title) return { artist: stats.artist, song: stats.title };
  const split = splitSongTitle(stats.songtitle);
  return {
    artist: split.artist || stats.artist || 'Unknown Artist',
    song: split.song || 'Unknown Song',
  };
}
