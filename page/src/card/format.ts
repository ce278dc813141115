// Small pure rules behind what the card shows.
import type { NowPlaying, Station } from '../types';

/** True when the station has a logo address worth trying (not missing, empty or blank). */
export function hasLogo(logo: unknown): logo is string {
  return typeof logo === 'string' && logo.trim() !== '';
}

/** The fallback art's label: the name cut at every single space, first two pieces joined again. */
export function shortLabel(name: string | undefined): string {
  return String(name ?? '').split(' ').slice(0, 2).join(' ');
}

/** The live count when there is one, else the station's own figure, else "0". */
export function listenerText(nowPlaying: NowPlaying, station: Station): string {
  return String(nowPlaying.liveListeners || station.listeners || '0');
}

/** The volume as a whole percentage, halves rounded up: 0.5 -> "50%". */
export function volumePercent(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}

/** One new meter bar height, as a percentage of the meter: from 15 up to (not including) 100. */
export function randomBarHeight(random: () => number = Math.random): number {
  return 15 + random() * 85;
}
