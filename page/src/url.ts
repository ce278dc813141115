// The rule that completes a station address. Playback, the status queries and the station
// proposal all use it; it imports nothing, so any module may.

/**
 * Completes a station address: trimmed, with "http://" in front unless it already starts with
 * "http://" or "https://" in any letter case. Non-text and empty values come back unchanged.
 */
export function normalizeUrl(value: string): string;
export function normalizeUrl<T>(value: T): T;
export function normalizeUrl(value: unknown): unknown {
  if (typeof value !== 'string' || value === '') return value;
  const url = value.trim();
  if (url === '') return '';
  return /^https?:\/\//i.test(url) ? url : `http://${url}`;
}
