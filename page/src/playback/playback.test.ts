import { signal } from '@preact/signals';
import { describe, expect, it, vi } from 'vitest';
import { createPlayback, type AudioLike } from './playback';
import { PROGRESS_TIMEOUT_MS } from './progress-watch';
import { globalScheduler, settle } from '../testing/core-fakes';
import { A, B, playbackFixture, station } from '../testing/playback-fixture';

describe('createPlayback', () => {
  const f = playbackFixture();

  it('at start holds the first stream, silent, with preload "auto" and volume 0.5', () => {
    f.create();
    expect(f.audio).toMatchObject({ src: A.streamUrl, preload: 'auto', volume: 0.5, plays: 0 });
    expect(f.playback.playing.value).toBe(false);
    expect(f.playback.volume.value).toBe(0.5);
    f.playback.setVolume(0.27);
    expect(f.audio.volume).toBe(0.27);
    expect(f.playback.volume.value).toBe(0.27);
  });

  it('sets no source before start; a flag turned on before then plays the first stream', async () => {
    f.current = signal(A);
    f.playback = createPlayback({ scheduler: globalScheduler, currentStation: f.current, audio: f.audio as unknown as AudioLike });
    f.current.value = B;
    f.playback.setPlaying(true);
    expect(f.audio).toMatchObject({ src: '', plays: 0 });
    expect(f.log.texts()).toEqual([]);
    f.playback.start();
    f.playback.start();
    expect(f.audio.src).toBe(B.streamUrl);
    f.audio.fire('canplay');
    await settle();
    expect(f.audio.plays).toBe(1);
    expect(f.playback.playing.value).toBe(true);
  });

  it('plays and pauses with the flag; a refused play turns the flag off', async () => {
    f.create();
    f.playback.setPlaying(true);
    f.playback.setPlaying(true);
    expect(f.audio.plays).toBe(1);
    f.playback.setPlaying(false);
    expect(f.audio.pauses).toBe(1);

    f.audio.playOutcome = new DOMException('no source', 'NotSupportedError');
    f.playback.setPlaying(true);
    expect(f.playback.playing.value).toBe(true);
    await settle();
    expect(f.playback.playing.value).toBe(false);
    expect(f.log.lines.find((l) => l.level === 'error')).toMatchObject({ text: 'Play error:', values: [f.audio.playOutcome] });
  });

  it('a refusal of a play request that a pause and a new play replaced leaves the flag on', async () => {
    f.create();
    let refuseFirst!: (e: unknown) => void;
    f.audio.play = () => {
      f.audio.plays++;
      f.audio.paused = false;
      return f.audio.plays === 1 ? new Promise((_, reject) => (refuseFirst = reject)) : Promise.resolve();
    };
    f.playback.setPlaying(true);
    f.playback.setPlaying(false);
    f.playback.setPlaying(true);
    refuseFirst(new DOMException('interrupted by pause', 'AbortError'));
    await settle();
    expect(f.playback.playing.value).toBe(true);
  });

  it('without a stream address the element keeps its source and the flag plays that', () => {
    f.create();
    f.current.value = { id: 9, name: 'Bez adrese', streamUrl: '' };
    expect(f.audio.src).toBe(A.streamUrl);
    f.playback.setPlaying(true);
    expect(f.audio.plays).toBe(1);
  });

  it('the flag does nothing to an element without a source', () => {
    f.create({ id: 9, name: 'Bez adrese', streamUrl: '' });
    f.playback.setPlaying(true);
    f.playback.setPlaying(false);
    expect([f.audio.plays, f.audio.pauses]).toEqual([0, 0]);
  });

  it('completes a stream address without a scheme', () => {
    f.create(station(5, '  192.168.1.100:8000/stream '));
    expect(f.audio.srcWrites).toEqual(['http://192.168.1.100:8000/stream']);
  });

  it('a switch to an address differing only by a trailing "/" keeps the stream running', async () => {
    f.create(station(1, 'http://a.example:8000'));
    await f.startPlaying();
    f.log.clear();
    f.current.value = station(2, 'http://a.example:8000/');
    f.current.value = station(3, 'http://a.example:8000');
    expect(f.audio.srcWrites).toHaveLength(1);
    expect(f.audio).toMatchObject({ paused: false, plays: 1, pauses: 0 });
    expect(f.log.texts().filter((t) => t.startsWith('🔄'))).toEqual([
      '🔄 Stream URL nije promenjen, preskačem',
      '🔄 Stream URL nije promenjen, preskačem',
    ]);
  });

  it('a record with the same id and address does not switch; choosing it again while paused plays it', () => {
    f.create();
    f.log.clear();
    f.current.value = { ...A, genre: 'NOVO' };
    expect(f.log.texts().some((t) => t.startsWith('🔄'))).toBe(false);
    f.playback.setPlaying(true);
    expect(f.audio.srcWrites).toEqual([A.streamUrl]);
    expect(f.audio.plays).toBe(1);
  });

  it('a station change while paused only sets the new source', () => {
    f.create();
    f.current.value = B;
    expect(f.audio.src).toBe(B.streamUrl);
    expect(f.audio.plays).toBe(0);
    const changes = f.log.lines.filter((l) => l.text === '🔄 Menjam stream URL:').map((l) => l.values[0]);
    expect(changes).toEqual([
      { from: '', to: A.streamUrl },
      { from: A.streamUrl, to: B.streamUrl },
    ]);
  });

  it('a station change while playing resumes at once when the new stream is ready', async () => {
    f.create();
    await f.startPlaying();
    f.audio.play = vi.fn(() => {
      f.audio.paused = false;
      return Promise.resolve();
    });
    // The element answers the new source with data at hand.
    Object.defineProperty(f.audio, 'readyState', { configurable: true, get: () => 3, set: () => {} });
    f.current.value = B;
    expect(f.audio.pauses).toBe(1);
    expect(f.audio.play).toHaveBeenCalledTimes(1);
    expect(f.log.texts()).toContain('▶️ Stream spreman, pokrećem reprodukciju');
  });

  it('a station change while playing resumes on the first "canplay", once', async () => {
    f.create();
    await f.startPlaying();
    f.current.value = B;
    expect(f.audio).toMatchObject({ paused: true, plays: 1 });
    f.audio.fire('canplay');
    f.audio.fire('canplay');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(f.audio.plays).toBe(2);
    expect(f.log.texts('warn')).toEqual([]);
  });

  it('a new stream that never signals readiness gets one play after 5000 ms', async () => {
    f.create();
    await f.startPlaying();
    f.current.value = B;
    await vi.advanceTimersByTimeAsync(4999);
    expect(f.audio.plays).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.audio.plays).toBe(2);
    expect(f.log.texts('warn')).toEqual(['⏱️ Timeout - pokušavam play bez canplay eventa']);
    f.audio.fire('canplay');
    expect(f.audio.plays).toBe(2);
  });

  it('a refused resume is written as "❌ Play error:" and turns the flag off', async () => {
    f.create();
    await f.startPlaying();
    f.current.value = B;
    f.audio.playOutcome = new Error('decode');
    f.audio.fire('canplay');
    await settle();
    expect(f.log.texts('error')).toEqual(['❌ Play error:']);
    expect(f.playback.playing.value).toBe(false);
  });

  it.each([
    ['"canplay"', () => f.audio.fire('canplay')],
    ['the 5000 ms timer', () => vi.advanceTimersByTime(5000)],
  ])('a pause drops the pending resume: %s starts nothing', async (_, trigger) => {
    f.create();
    await f.startPlaying();
    f.current.value = B;
    f.playback.setPlaying(false);
    trigger();
    await settle();
    expect(f.audio).toMatchObject({ plays: 1, paused: true });
    expect(f.log.texts()).not.toContain('▶️ Stream spreman, pokrećem reprodukciju');
  });

  it('a second switch while a resume is pending drops it and plays the newest station', async () => {
    f.create();
    await f.startPlaying();
    f.current.value = B;
    f.current.value = station(3, 'http://c.example/x');
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.audio.plays).toBe(2);
    expect(f.audio.src).toBe('http://c.example/x');
    expect(f.log.texts('warn')).toEqual(['⏱️ Timeout - pokušavam play bez canplay eventa']);
  });

  it('writes the buffering events and retries a stall while playing', async () => {
    f.create();
    f.log.clear();
    for (const type of ['waiting', 'canplay', 'playing', 'suspend', 'stalled']) f.audio.fire(type);
    expect(f.log.lines.map((l) => [l.level, l.text])).toEqual([
      ['log', '⏳ Audio waiting (buffering)...'],
      ['log', '✅ Audio can play'],
      ['log', '▶️ Audio playing'],
      ['warn', '⚠️ Audio suspended'],
      ['warn', '⚠️ Audio stalled - pokušavam resume...'],
    ]);
    expect(f.audio.plays).toBe(0);

    await f.startPlaying();
    f.audio.playOutcome = new Error('stall');
    f.audio.fire('stalled');
    await settle();
    expect(f.audio.plays).toBe(2);
    expect(f.log.texts('error')).toEqual(['Resume error:']);
    expect(f.playback.playing.value).toBe(true);
  });

  it('tears down: listeners off, paused, no source', async () => {
    f.create();
    await f.startPlaying();
    f.playback.dispose();
    expect(f.audio).toMatchObject({ paused: true, src: '' });
    f.log.clear();
    for (const type of ['waiting', 'canplay', 'playing', 'stalled', 'suspend', 'error', 'ended']) f.audio.fire(type);
    f.current.value = B;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.log.lines).toEqual([]);
    expect(f.audio.src).toBe('');
  });
});

describe('when what the stream delivered is heard', () => {
  const f = playbackFixture();
  it('at its place in the audio when the host knows it, else after what the element buffered', () => {
    f.create();
    f.audio.currentTime = 10;
    const cases: [number | null, number][] = [[13.5, 3500], [10, 0], [9, 0], [null, 0]];
    for (const [position, ms] of cases) expect(f.playback.heardAfter(position)).toBe(ms);
    Object.assign(f.audio, { buffered: { length: 1, start: () => 0, end: () => 12.25 } });
    expect(f.playback.heardAfter(null)).toBe(2250);
  });
});

describe('createPlayback through a stream source of the host', () => {
  const f = playbackFixture();
  // The host's relay: answers its own address for each stream, when the test lets it.
  let asked: { url: string; answer: (src: string) => void; refuse: (error: string) => void }[] = [];
  const relayOf = (url: string) => `http://127.0.0.1:4000/token/${encodeURIComponent(url)}`;
  function create(first = A) {
    asked = [];
    f.current = signal(first);
    f.playback = createPlayback({
      scheduler: globalScheduler,
      currentStation: f.current,
      audio: f.audio as unknown as AudioLike,
      streamSource: (url) => new Promise((resolve, reject) => asked.push({ url, answer: resolve, refuse: reject })),
    });
    f.playback.start();
  }
  const answerLast = async () => {
    const last = asked[asked.length - 1];
    last.answer(relayOf(last.url));
    await settle();
  };

  it('plays the source the host gives; a flag turned on meanwhile waits for it', async () => {
    create();
    expect(asked.map((a) => a.url)).toEqual([A.streamUrl]);
    f.playback.setPlaying(true);
    expect(f.audio.plays).toBe(0);
    await answerLast();
    expect(f.audio.src).toBe(relayOf(A.streamUrl));
    f.audio.fire('canplay');
    await settle();
    expect(f.audio.plays).toBe(1);
    expect(f.playback.playing.value).toBe(true);
    expect(f.log.texts('error')).toEqual([]);

    // The station's address is what counts as unchanged, not the element's own source.
    f.current.value = { ...station(9, `${A.streamUrl}/`) };
    expect(asked).toHaveLength(1);
    expect(f.log.texts()).toContain('🔄 Stream URL nije promenjen, preskačem');
  });

  it('only the newest station\'s source is played; a refused one turns the flag off', async () => {
    create();
    await answerLast();
    await f.startPlaying();
    f.current.value = B;
    f.current.value = A; // back before B's source came
    expect(asked.map((a) => a.url)).toEqual([A.streamUrl, B.streamUrl, A.streamUrl]);
    asked[1].answer(relayOf(B.streamUrl));
    await settle();
    expect(f.audio.srcWrites).toEqual([relayOf(A.streamUrl)]);
    await answerLast();
    expect(f.audio.srcWrites).toEqual([relayOf(A.streamUrl), relayOf(A.streamUrl)]);
    f.audio.fire('canplay');
    await settle();
    expect(f.playback.playing.value).toBe(true);

    f.current.value = B;
    asked[asked.length - 1].refuse('builder error for url (http://b.example/stream)');
    await settle();
    expect(f.log.texts('error')).toEqual(['❌ Stream source error:']);
    expect(f.playback.playing.value).toBe(false);
  });
});
