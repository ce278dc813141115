import { describe, expect, it, vi } from 'vitest';
import { PROGRESS_TIMEOUT_MS } from './progress-watch';
import { FakeAudio, settle } from '../testing/core-fakes';
import { A, B, playbackFixture } from '../testing/playback-fixture';

describe('createPlayback: reconnect after a broken stream', () => {
  const f = playbackFixture();

  it('keeps trying the same source, the waits doubling up to 30 s, with the flag on, until it plays again', async () => {
    f.create();
    await f.startPlaying();
    f.audio.playOutcome = new DOMException('network', 'NotSupportedError');
    const writesBefore = f.audio.srcWrites.length;
    f.audio.fire('error');
    const triedAt: number[] = [];
    const t0 = Date.now();
    const play = FakeAudio.prototype.play;
    f.audio.play = function (this: FakeAudio) {
      triedAt.push(Date.now() - t0);
      const result = play.call(this);
      // The element also reports the failed load.
      this.fire('error');
      return result;
    };
    // Ten minutes without the server.
    for (let s = 0; s < 600; s += 10) {
      await vi.advanceTimersByTimeAsync(10_000);
      expect(f.playback.playing.value).toBe(true);
    }
    expect(triedAt.slice(0, 8)).toEqual([1000, 3000, 7000, 15000, 31000, 61000, 91000, 121000]);
    expect(triedAt.at(-1)).toBe(571_000);
    expect(f.audio.srcWrites.slice(writesBefore)).toEqual(Array(triedAt.length).fill(A.streamUrl));
    expect(f.log.texts('warn')[0]).toBe('⚠️ Stream prekinut (error) - ponovo se povezujem za 1000 ms (pokušaj 1)');
    expect(f.log.texts('warn')[6]).toBe('⚠️ Stream prekinut (error) - ponovo se povezujem za 30000 ms (pokušaj 7)');

    // The server is back: the next try plays, and a later break starts from 1 s again.
    f.audio.play = play;
    f.audio.playOutcome = 'resolve';
    const tries = f.audio.srcWrites.length;
    while (f.audio.srcWrites.length === tries) await vi.advanceTimersToNextTimerAsync();
    expect(Date.now() - t0).toBe(601_000);
    f.audio.fire('playing');
    f.log.clear();
    f.audio.fire('error');
    expect(f.log.texts('warn')).toEqual(['⚠️ Stream prekinut (error) - ponovo se povezujem za 1000 ms (pokušaj 1)']);
    expect(f.playback.playing.value).toBe(true);
  });

  describe('the next try', () => {
    // Each row: how the stream stands (started, and how many tries failed since it last played),
    // then one event; the answer: how long until the next try (null: none within ten minutes) and
    // the playing flag.
    type Event = 'error' | 'ended' | 'online while waiting' | 'online while playing' | 'pause while waiting';
    it.each<[Event, boolean, number, number | null, boolean]>([
      ['error', true, 0, 1000, true],
      ['ended', true, 0, 1000, true],
      ['error', true, 3, 8000, true],
      ['ended', true, 4, 16000, true],
      ['error', true, 5, 30000, true],
      ['error', true, 40, 30000, true],
      ['error', false, 0, null, false],
      ['online while waiting', true, 0, 0, true],
      ['online while waiting', true, 6, 0, true],
      ['online while playing', true, 0, null, true],
      ['pause while waiting', true, 2, null, false],
    ])('%s, started %s, %i tries so far: after %s ms, flag %s', async (event, started, tries, delay, flag) => {
      f.create();
      if (started) await f.startPlaying();
      else {
        f.audio.playOutcome = new DOMException('no source', 'NotSupportedError');
        f.playback.setPlaying(true);
        await settle();
      }
      const writes = () => f.audio.srcWrites.length;
      // Each try reaches a server that is still down: the element reports it with an error.
      for (let k = 0; k < tries; k++) {
        const before = writes();
        f.audio.fire('error');
        while (writes() === before) await vi.advanceTimersToNextTimerAsync();
      }
      const before = writes();
      const t0 = Date.now();
      if (event === 'error' || event === 'ended') f.audio.fire(event);
      else if (event === 'online while playing') f.network.dispatchEvent(new Event('online'));
      else {
        f.audio.fire('error');
        await vi.advanceTimersByTimeAsync(500);
        if (event === 'pause while waiting') f.playback.setPlaying(false);
        else f.network.dispatchEvent(new Event('online'));
      }
      const t1 = event.endsWith('while waiting') ? Date.now() : t0;
      // Meanwhile a stream that plays moves on, so that only a break brings a try.
      while (writes() === before && Date.now() - t0 < 600_000 && vi.getTimerCount() > 0) {
        f.audio.currentTime++;
        await vi.advanceTimersToNextTimerAsync();
      }
      expect(writes() === before ? null : Date.now() - t1).toBe(delay);
      expect(f.playback.playing.value).toBe(flag);
    });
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
    expect(f.log.texts('warn')[1]).toBe('⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1)');
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.audio.srcWrites.slice(writesBefore)).toEqual([A.streamUrl]);
    expect(f.audio.plays).toBe(3);
    // The new connection plays: the count starts anew and the watch goes on.
    f.audio.fire('playing');
    f.audio.currentTime = 0.5;
    await vi.advanceTimersByTimeAsync(PROGRESS_TIMEOUT_MS + 1000);
    expect(f.log.texts('warn').slice(2)).toEqual(['⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1)']);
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
