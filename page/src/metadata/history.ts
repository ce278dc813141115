// The history of songs seen: newest first, at most 50, a new entry only when the song changed.
import type { HistoryEntry } from '../types';

const HISTORY_LIMIT = 50;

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
