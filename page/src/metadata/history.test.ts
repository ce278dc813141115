import { describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../types';
import { addToHistory } from './history';

describe('history', () => {
  const entry = (song: string, artist = 'A'): HistoryEntry => ({ song, artist, cover: '', time: '09:05' });
  const play = (...songs: HistoryEntry[]) => songs.reduce(addToHistory, [] as HistoryEntry[]);

  it.each([
    ['the same song five times', [entry('S'), entry('S'), entry('S'), entry('S'), entry('S')], ['S']],
    ['songs A, B, A', [entry('A'), entry('B'), entry('A')], ['A', 'B', 'A']],
    ['the same song by another artist', [entry('S', 'X'), entry('S', 'Y')], ['S', 'S']],
  ])('%s', (_, songs, expected) => {
    expect(play(...songs).map((e) => e.song)).toEqual(expected);
  });

  it('keeps the newest 50', () => {
    const songs = Array.from({ length: 51 }, (_, i) => entry(`song ${i + 1}`));
    const history = play(...songs);
    expect(history).toHaveLength(50);
    expect(history[0].song).toBe('song 51');
    expect(history[49].song).toBe('song 2');
  });
});
