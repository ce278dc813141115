import { describe, expect, it } from 'vitest';
import { splitSongTitle } from './titles';

describe('splitSongTitle', () => {
  it.each([
    ['Daft Punk - One More Time', 'Daft Punk', 'One More Time'],
    ['  Daft Punk  -  One More Time ', 'Daft Punk', 'One More Time'],
    ['Artist – Song', 'Artist', 'Song'],
    ['Artist — Song', 'Artist', 'Song'],
    ['Artist: Song', 'Artist', 'Song'],
    ['Artist / Song', 'Artist', 'Song'],
    // " - " twice: that separator does not split, and no other one applies
    ['A - B - C', 'Radio Station', 'A - B - C'],
    // " - " twice, but a later separator occurs once
    ['A - B - C: D', 'A - B - C', 'D'],
    // separators need their blanks exactly
    ['AC-DC', 'Radio Station', 'AC-DC'],
    ['Time:12', 'Radio Station', 'Time:12'],
    [' - Song', '', 'Song'],
    ['Artist - ', 'Artist', ''],
    ['  Just a jingle ', 'Radio Station', 'Just a jingle'],
    ['', 'Unknown Artist', 'Unknown Song'],
    ['Unknown', 'Unknown Artist', 'Unknown Song'],
    [undefined, 'Unknown Artist', 'Unknown Song'],
  ])('%j', (text, artist, song) => {
    expect(splitSongTitle(text)).toEqual({ artist, song });
  });

  it('takes anything but text as no title', () => {
    for (const value of [42, {}, ['A - B'], true, null]) {
      expect(splitSongTitle(value as unknown as string)).toEqual({ artist: 'Unknown Artist', song: 'Unknown Song' });
    }
  });
});
