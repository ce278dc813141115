import { signal, type Signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPlayback, type AudioLike, type Playback } from './playback';
import { PROGRESS_TIMEOUT_MS } from './progress-watch';
import { FakeAudio, globalScheduler, recordConsole, settle } from '../testing/core-fakes';
import type { Station } from '../types';

const station = (id: Station['id'], streamUrl: string): Station => ({ id, name: `S${id}`, streamUrl });
const A = station(1, 'http://a.example:8000/live');
const B = station(2, 'http://b.example/stream');

describe('createPlayback', () => {
  let audio: FakeAudio;
  let current: Signal<Station>;
  let playback: Playback;
  let log: ReturnType<typeof recordConsole>;

  const create = (first: Station = A) => {
    current = signal(first);
    playback = createPlayback({ scheduler: globalScheduler, currentStation: current, audio: audio as unknown as AudioLike });
    playback.start();
  };
  /** Plays and lets the element report that it plays. */
  const startPlaying = async () => {
    playback.setPlaying(true);
    await settle();
    audio.readyState = 4;
    audio.fire('playing');
  };

  beforeEach(() => {
    vi.useFakeTimers();
    log = recordConsole();
    audio = new FakeAudio();
  });
  afterEach(() => {
    playback.dispose();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('at start holds the first stream, silent, with preload "auto" and volume 0.5', () => {
    create();
    expect(audio).toMatchObject({ src: A.streamUrl, preload: 'auto', volume: 0.5, plays: 0 });
    expect(playback.playing.value).toBe(false);
    expect(playback.volume.value).toBe(0.5);
    playback.setVolume(0.27);
    expect(audio.volume).toBe(0.27);
    expect(playback.volume.value).toBe(0.27);
  });

  it('sets no source before start; a flag turned on before then plays the first stream', async () => {
    current = signal(A);
    playback = createPlayback({ scheduler: globalScheduler, currentStation: current, audio: audio as unknown as AudioLike });
    current.value = B;
    playback.setPlaying(true);
    expect(audio).toMatchObject({ src: '', plays: 0 });
    expect(log.texts()).toEqual([]);
    playback.start();
    playback.start();
    expect(audio.src).toBe(B.streamUrl);
    audio.fire('canplay');
    await settle();
    expect(audio.plays).toBe(1);
    expect(playback.playing.value).toBe(true);
  });

  it('plays and pauses with the flag; a refused play turns the flag off', async () => {
    create();
    playback.setPlaying(true);
    playback.setPlaying(true);
    expect(audio.plays).toBe(1);
    playback.setPlaying(false);
    expect(audio.pauses).toBe(1);

    audio.playOutcome = new DOMException('no source', 'NotSupportedError');
    playback.setPlaying(true);
    expect(playback.playing.value).toBe(true);
    await settle();
    expect(playback.playing.value).toBe(false);
    expect(log.lines.find((l) => l.level === 'error')).toMatchObject({ text: 'Play error:', values: [audio.playOutcome] });
  });

  it('a refusal of a play request that a pause and a new play replaced leaves the flag on', async () => {
    create();
    let refuseFirst!: (e: unknown) => void;
    audio.play = () => {
      audio.plays++;
      audio.paused = false;
      return audio.plays === 1 ? new Promise((_, reject) => (refuseFirst = reject)) : Promise.resolve();
    };
    playback.setPlaying(true);
    playback.setPlaying(false);
    playback.setPlaying(true);
    refuseFirst(new DOMException('interrupted by pause', 'AbortError'));
    await settle();
    expect(playback.playing.value).toBe(true);
  });

  it('without a stream address the element keeps its source and the flag plays that', () => {
    create();
    current.value = { id: 9, name: 'Bez adrese', streamUrl: '' };
    expect(audio.src).toBe(A.streamUrl);
    playback.setPlaying(true);
    expect(audio.plays).toBe(1);
  });

  it('the flag does nothing to an element without a source', () => {
    create({ id: 9, name: 'Bez adrese', streamUrl: '' });
    playback.setPlaying(true);
    playback.setPlaying(false);
    expect([audio.plays, audio.pauses]).toEqual([0, 0]);
  });

  it('completes a stream address without a scheme', () => {
    create(station(5, '  192.168.1.100:8000/stream '));
    expect(audio.srcWrites).toEqual(['http://192.168.1.100:8000/stream']);
  });

  it('a switch to an address differing only by a trailing "/" keeps the stream running', async () => {
    create(station(1, 'http://a.example:8000'));
    await startPlaying();
    log.clear();
    current.value = station(2, 'http://a.example:8000/');
    current.value = station(3, 'http://a.example:8000');
    expect(audio.srcWrites).toHaveLength(1);
    expect(audio).toMatchObject({ paused: false, plays: 1, pauses: 0 });
    expect(log.texts().filter((t) => t.startsWith('🔄'))).toEqual([
      '🔄 Stream URL nije promenjen, preskačem',
      '🔄 Stream URL nije promenjen, preskačem',
    ]);
  });

  it('a record with the same id and address does not switch; choosing it again while paused plays it', () => {
    create();
    log.clear();
    current.value = { ...A, genre: 'NOVO' };
    expect(log.texts().some((t) => t.startsWith('🔄'))).toBe(false);
    playback.setPlaying(true);
    expect(audio.srcWrites).toEqual([A.streamUrl]);
    expect(audio.plays).toBe(1);
  });

  it('a station change while paused only sets the new source', () => {
    create();
    current.value = B;
    expect(audio.src).toBe(B.streamUrl);
    expect(audio.plays).toBe(0);
    const changes = log.lines.filter((l) => l.text === '🔄 Menjam stream URL:').map((l) => l.values[0]);
    expect(changes).toEqual([
      { from: '', to: A.streamUrl },
      { from: A.streamUrl, to: B.streamUrl },
    ]);
  });

  it('a station change while playing resumes at once when the new stream is ready', async () => {
    create();
    await startPlaying();
    audio.play = vi.fn(() => {
      audio.paused = false;
      return Promise.resolve();
    });
    // The element answers the new source with data at hand.
    Object.defineProperty(audio, 'readyState', { configurable: true, get: () => 3, set: () => {} });
    current.value = B;
    expect(audio.pauses).toBe(1);
    expect(audio.play).toHaveBeenCalledTimes(1);
    expect(log.texts()).toContain('▶️ Stream spreman, pokrećem reprodukciju');
  });

  it('a station change while playing resumes on the first "canplay", once', async () => {
    create();
    await startPlaying();
    current.value = B;
    expect(audio).toMatchObject({ paused: true, plays: 1 });
    audio.fire('canplay');
    audio.fire('canplay');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(audio.plays).toBe(2);
    expect(log.texts('warn')).toEqual([]);
  });

  it('a new stream that never signals readiness gets one play after 5000 ms', async () => {
    create();
    await startPlaying();
    current.value = B;
    await vi.advanceTimersByTimeAsync(4999);
    expect(audio.plays).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(audio.plays).toBe(2);
    expect(log.texts('warn')).toEqual(['⏱️ Timeout - pokušavam play bez canplay eventa']);
    audio.fire('canplay');
    expect(audio.plays).toBe(2);
  });

  it('a refused resume is written as "❌ Play error:" and turns the flag off', async () => {
    create();
    await startPlaying();
    current.value = B;
    audio.playOutcome = new Error('decode');
    audio.fire('canplay');
    await settle();
    expect(log.texts('error')).toEqual(['❌ Play error:']);
    expect(playback.playing.value).toBe(false);
  });

  it.each([
    ['"canplay"', () => audio.fire('canplay')],
    ['the 5000 ms timer', () => vi.advanceTimersByTime(5000)],
  ])('a pause drops the pending resume: %s starts nothing', async (_, trigger) => {
    create();
    await startPlaying();
    current.value = B;
    playback.setPlaying(false);
    trigger();
    await settle();
    expect(audio).toMatchObject({ plays: 1, paused: true });
    expect(log.texts()).not.toContain('▶️ Stream spreman, pokrećem reprodukciju');
  });

  it('a second switch while a resume is pending drops it and plays the newest station', async () => {
    create();
    await startPlaying();
    current.value = B;
    current.value = station(3, 'http://c.example/x');
    await vi.advanceTimersByTimeAsync(5000);
    expect(audio.plays).toBe(2);
    expect(audio.src).toBe('http://c.example/x');
    expect(log.texts('warn')).toEqual(['⏱️ Timeout - pokušavam play bez canplay eventa']);
  });

  it('writes the buffering events and retries a stall while playing', async () => {
    create();
    log.clear();
    for (const type of ['waiting', 'canplay', 'playing', 'suspend', 'stalled']) audio.fire(type);
    expect(log.lines.map((l) => [l.level, l.text])).toEqual([
      ['log', '⏳ Audio waiting (buffering)...'],
      ['log', '✅ Audio can play'],
      ['log', '▶️ Audio playing'],
      ['warn', '⚠️ Audio suspended'],
      ['warn', '⚠️ Audio stalled - pokušavam resume...'],
    ]);
    expect(audio.plays).toBe(0);

    await startPlaying();
    audio.playOutcome = new Error('stall');
    audio.fire('stalled');
    await settle();
    expect(audio.plays).toBe(2);
    expect(log.texts('error')).toEqual(['Resume error:']);
    expect(playback.playing.value).toBe(true);
  });

  it('tears down: listeners off, paused, no source', async () => {
    create();
    await startPlaying();
    playback.dispose();
    expect(audio).toMatchObject({ paused: true, src: '' });
    log.clear();
    for (const type of ['waiting', 'canplay', 'playing', 'stalled', 'suspend', 'error', 'ended']) audio.fire(type);
    current.value = B;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log.lines).toEqual([]);
    expect(audio.src).toBe('');
  });

  describe('reconnect after a broken stream', () => {
    it('tries the same source again after 1, 2, 4, 8 and 16 s, then turns the flag off', async () => {
      create();
      await startPlaying();
      audio.playOutcome = new DOMException('network', 'NotSupportedError');
      const writesBefore = audio.srcWrites.length;
      audio.fire('error');
      const triedAt: number[] = [];
      const t0 = Date.now();
      audio.play = (() => {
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
      expect(audio.srcWrites.slice(writesBefore)).toEqual(Array(5).fill(A.streamUrl));
      expect(playback.playing.value).toBe(false);
      expect(audio.paused).toBe(true);
      expect(log.texts('warn')).toHaveLength(6);
      expect(log.texts('warn')[0]).toMatch(/^⚠️ Stream prekinut \(error\).*1000 ms.*1\/5/);
      expect(log.texts('warn')[5]).toBe('⚠️ Stream se nije oporavio, zaustavljam reprodukciju');
    });

    it('an ended stream reconnects, and a success resets the count', async () => {
      create();
      await startPlaying();
      for (let round = 0; round < 3; round++) {
        audio.paused = true;
        audio.fire('ended');
        audio.fire('error');
        await vi.advanceTimersByTimeAsync(1000);
        audio.fire('playing');
      }
      expect(audio.plays).toBe(4);
      expect(log.texts('warn').every((t) => t.includes('1000 ms'))).toBe(true);
      expect(playback.playing.value).toBe(true);
    });

    it.each([
      ['a pause', () => playback.setPlaying(false)],
      ['a station change', () => (current.value = B)],
    ])('%s cancels the pending try', async (_, act) => {
      create();
      await startPlaying();
      audio.fire('error');
      act();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(audio.srcWrites.filter((s) => s === A.streamUrl)).toHaveLength(1);
      expect(log.texts('warn').filter((t) => t.startsWith('⚠️'))).toHaveLength(1);
    });

    it('a station change during the wait plays the new station', async () => {
      create();
      await startPlaying();
      audio.paused = true;
      audio.fire('ended');
      current.value = B;
      audio.fire('canplay');
      expect(audio.plays).toBe(2);
      expect(audio.src).toBe(B.streamUrl);
    });

    it('a stream that stands still while it plays, with no word from the element, counts as broken', async () => {
      create();
      await startPlaying();
      // Plays for a while, then the position stops: the connection delivers nothing more.
      for (let i = 1; i <= 5; i++) {
        audio.currentTime = i;
        await vi.advanceTimersByTimeAsync(1000);
      }
      audio.fire('stalled');
      await vi.advanceTimersByTimeAsync(PROGRESS_TIMEOUT_MS - 1000);
      expect(log.texts('warn')).toEqual(['⚠️ Audio stalled - pokušavam resume...']);
      const writesBefore = audio.srcWrites.length;
      await vi.advanceTimersByTimeAsync(1000);
      expect(log.texts('warn')[1]).toBe('⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1/5)');
      await vi.advanceTimersByTimeAsync(1000);
      expect(audio.srcWrites.slice(writesBefore)).toEqual([A.streamUrl]);
      expect(audio.plays).toBe(3);
      // The new connection plays: the count starts anew and the watch goes on.
      audio.fire('playing');
      audio.currentTime = 0.5;
      await vi.advanceTimersByTimeAsync(PROGRESS_TIMEOUT_MS + 1000);
      expect(log.texts('warn').slice(2)).toEqual(['⚠️ Stream prekinut (stalled) - ponovo se povezujem za 1000 ms (pokušaj 1/5)']);
      expect(playback.playing.value).toBe(true);
    });

    it.each([
      ['a position that moves', async () => {
        for (let i = 1; i <= 30; i++) {
          audio.currentTime = i / 4;
          await vi.advanceTimersByTimeAsync(1000);
        }
      }],
      ['a pause', async () => {
        playback.setPlaying(false);
        await vi.advanceTimersByTimeAsync(30_000);
      }],
      ['a new station that waits for its first data', async () => {
        current.value = B;
        await vi.advanceTimersByTimeAsync(30_000);
      }],
    ])('the watch stays quiet with %s', async (_, act) => {
      create();
      await startPlaying();
      await act();
      expect(log.texts('warn').filter((t) => t.startsWith('⚠️ Stream'))).toEqual([]);
    });

    it('leaves a stream that never started to the refused play', async () => {
      create();
      audio.playOutcome = new DOMException('no source', 'NotSupportedError');
      playback.setPlaying(true);
      audio.fire('error');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(audio.plays).toBe(1);
      expect(log.lines.map((l) => [l.level, l.text])).toContainEqual(['error', 'Play error:']);
      expect(log.texts('warn')).toEqual([]);
      expect(playback.playing.value).toBe(false);
    });

    it('is quiet while paused', async () => {
      create();
      audio.fire('error');
      audio.fire('ended');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(log.texts('warn')).toEqual([]);
      expect(audio.plays).toBe(0);
    });
  });
});
