// The channel list's filter rules.
import type { Station } from '../types';

/** Distinct non-empty values of one member over the whole list, in order of first appearance. */
export function distinctValues(stations: Station[], member: 'country' | 'genre'): string[] {
  const seen = new Set<string>();
  for (const station of stations) {
    const value = station[member];
    if (value === undefined || value === null || value === '') continue;
    seen.add(String(value));
  }
  return [...seen];
}

/**
 * Stations whose name contains the search text (both lower-cased with the locale-independent
 * Unicode mapping; the text is used as typed, spaces included) and that match the country and
 * genre filters exactly (an empty filter matches all). The list's order is kept.
 */
export function filterStations(stations: Station[], search: string, country: string, genre: string): Station[] {
  const needle = search.toLowerCase();
  return stations.filter((station) =>
    String(station.name ?? '').toLowerCase().includes(needle) &&
    (country === '' || String(station.country ?? '') === country) &&
    (genre === '' || String(station.genre ?? '') === genre));
}
