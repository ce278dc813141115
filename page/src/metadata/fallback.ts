// What the card shows for a station while no answer of its status server is at hand: the
// station's own name as the song, "Radio Station" as the artist and the station's listener figure.
import type { NowPlaying, Station } from '../types';

/** What the page records when no cover address is known (NowPlaying's `cover` is typed as text). */
export const NO_COVER = '';

export function stationFallback(station: Station): NowPlaying {
  return {
    artist: 'Radio Station',
    song: station.name || 'Unknown',
    cover: NO_COVER,
    liveListeners: String(station.listeners || '0'),
  };
}
