import { describe, expect, it, vi } from 'vitest';
import { PROGRESS_TIMEOUT_MS } from './progress-watch';
import { FakeAudio } from '../testing/core-fakes';
import { A, B, playbackFixture } from '../testing/playback-fixture';

describe('createPlayback: reconnect after a broken stream', () => {
  const f = playbackFixture();

  it('tries the same source again after 1, 2, 4, 8 and 16 s, then turns the flag off', async () => {
    f.create();
    await f.startPlaying();
    f.audio.playOutcome = new DOMException('network', 'NotSupportedError');
    const writesBefore = f.audio.srcWrites.length;
    f.audio.fire('error');
    const triedAt: number[] = [];
    const t0 = Date.now();
    f.audio.play = (() => {
      const original = FakeAudio.prototype.play;
      return function (this: FakeAudio) {
        triedAt.push(Date.now() - t0);
        const result = original.call(this);
        // The element also reports the failed load.
        this.fire('error');
        return result;
      };
    })();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(triedAt).toEqual([1000, 3000, 7000, 15000, 31000]);
    expect(f.audio.srcWrites.slice(writesBefore)).toEqual(Array(5).fill(A.streamUrl));
    expect(f.playback.playing.value).toBe(false);
    expect(f.audio.paused).toBe(true);
    expect(f.log.texts('warn')).toHaveLength(6);
    expect(f.log.texts('warn')[0]).toMatch(/^⚠️ Stream prekinut \(error\).*1000 ms.*1\/5/);
    expect(f.log.texts('warn')[5]).toBe('⚠️ Stream se nije oporavio, zaustavljam reprodukciju');
  });

  it('an ended stream reconnects, and a success resets the count', async () => {
    f.create();
    await f.startPlaying();
    for (let round = 0; round < 3; round++) {
      f.audio.paused = true;
      f.audio.fire('ended');
      f.audio.fire('error');
      await vi.advanceTimersByTimeAsync(1000);
      f.audio.fire('playing');
    }
    expect(f.audio.plays).toBe(4);
    expect(f.log.texts('warn').every((t) => t.includes('1000 ms'))).toBe(true);
    expect(f.playback.playing.value).toBe(true);
  });

  it.each([
    ['a pause', () => f.playback.setPlaying(false)],
    ['a station change', () => (f.current.value = B)],
  ])('%s cancels the pending try', async (_, act) => {
    f.create();
    await f.startPlaying();
    f.audio.fire('error');
    act();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.audio.srcWrites.filter((s) => s === A.streamUrl)).toHaveLength(1);
    expect(f.log.texts('warn').filter((t) => t.startsWith('⚠️'))).toHaveLength(1);
  });

  it('a station change during the wait plays the new station', async () => {
    f.create();
    await f.startPlaying();
    f.audio.paused = true;
    f.audio.fire('ended');
    f.current.value = B;
    f.audio.fire('canplay');
    expect(f.audio.plays).toBe(2);
    expect(f.audio.src).toBe(B.streamUrl);
  });

  it('a stream that stands still while it plays, with no word from the element, counts as broken', async () => {
    f.create();
    await f.startPlaying();
    // Plays for a while, then the position stops: the connection delivers nothing more.
    for (let i = 1; i <= 5; i++) {
      f.audio.currentTime = i;
      await vi.advanceTimersByTimeAsync(1000);
    }
    f.audio.fire('stalled');
    await vi.advanceTimersByTimeAsync(PROGRESS_TIMEOUT_MS - 1000);
    expect(f.log.texts('warn')).toEqual(['⚠️ Audio stalled - pokušavam resume...']);
    const writesBefore = f.audio.srcWrites.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.log.texts('warn')[1]).toBe('⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1/5)');
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.audio.srcWrites.slice(writesBefore)).toEqual([A.streamUrl]);
    expect(f.audio.plays).toBe(3);
    // The new connection plays: the count starts anew and the watch goes on.
    f.audio.fire('playing');
    f.audio.currentTime = 0.5;
    await vi.advanceTimersByTimeAsync(PROGRESS_TIMEOUT_MS + 1000);
    expect(f.log.texts('warn').slice(2)).toEqual(['⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1/5)']);
    expect(f.playback.playing.value).toBe(true);
  });

  it.each([
    ['a position that moves', async () => {
      for (let i = 1; i <= 30; i++) {
        f.audio.currentTime = i / 4;
        await vi.advanceTimersByTimeAsync(1000);
      }
    }],
    ['a pause', async () => {
      f.playback.setPlaying(false);
      await vi.advanceTimersByTimeAsync(30_000);
    }],
    ['a new station that waits for its first data', async () => {
      f.current.value = B;
      await vi.advanceTimersByTimeAsync(30_000);
    }],
  ])('the watch stays quiet with %s', async (_, act) => {
    f.create();
    await f.startPlaying();
    await act();
    expect(f.log.texts('warn').filter((t) => t.startsWith('⚠️ Stream'))).toEqual([]);
  });

  it('leaves a stream that never started to the refused play', async () => {
    f.create();
    f.audio.playOutcome = new DOMException('no source', 'NotSupportedError');
    f.playback.setPlaying(true);
    f.audio.fire('error');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.audio.plays).toBe(1);
    expect(f.log.lines.map((l) => [l.level, l.text])).toContainEqual(['error', 'Play error:']);
    expect(f.log.texts('warn')).toEqual([]);
    expect(f.playback.playing.value).toBe(false);
  });

  it('is quiet while paused', async () => {
    f.create();
    f.audio.fire('error');
    f.audio.fire('ended');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.log.texts('warn')).toEqual([]);
    expect(f.audio.plays).toBe(0);
  });
});
