import { describe, expect, it, vi } from 'vitest';
import type { HostMediaRequest, NowPlayingReport } from './host';
import { startMediaSession } from './media-session';
import { INITIAL_NOW_PLAYING } from './metadata/store';
import { createFakeModel, sampleStations } from './testing/fake-model';

/** A stand-in for navigator.mediaSession that keeps what the page set. */
function fakeSession() {
  const handlers = new Map<string, (() => void) | null>();
  const session = {
    metadata: null as MediaMetadata | null,
    playbackState: 'none' as MediaSessionPlaybackState,
    setActionHandler: vi.fn((action: string, handler: (() => void) | null) => {
      if (action === 'stop') throw new TypeError('unknown action');
      handlers.set(action, handler);
    }),
  };
  return { session, handlers, fire: (action: string) => handlers.get(action)?.() };
}

function start(init: Parameters<typeof createFakeModel>[0] = {}) {
  const model = createFakeModel({ nowPlaying: INITIAL_NOW_PLAYING, ...init });
  const fake = fakeSession();
  const reports: NowPlayingReport[] = [];
  let hostRequest: (request: HostMediaRequest) => void = () => {};
  const stopListening = vi.fn();
  const stop = startMediaSession(model, {
    mediaSession: fake.session as unknown as MediaSession,
    createMetadata: (init) => ({ ...init }) as unknown as MediaMetadata,
    report: async (r) => { reports.push(r); },
    onHostRequest: (handler) => { hostRequest = handler; return stopListening; },
  });
  return { model, ...fake, reports, host: (r: HostMediaRequest) => hostRequest(r), stop, stopListening };
}

describe('the media session', () => {
  it('publishes the station until its server answers, then the song, artist and cover', () => {
    const t = start({ current: { ...sampleStations[1], logo: 'https://cdn.example/defcon.png' } });
    expect(t.session.metadata).toEqual({ title: 'SomaFM DEF CON', artist: '', album: 'SomaFM DEF CON', artwork: [{ src: 'https://cdn.example/defcon.png' }] });
    expect(t.session.playbackState).toBe('paused');

    // The station's own texts, shown until a song is known, are no song either.
    t.model.nowPlaying.value = { artist: 'Radio Station', song: 'SomaFM DEF CON', cover: '', liveListeners: '7' };
    expect(t.session.metadata).toMatchObject({ title: 'SomaFM DEF CON', artist: '' });

    t.model.playing.value = true;
    t.model.nowPlaying.value = { artist: 'Đorđe Balašević', song: 'Ravnica', cover: 'http://covers.example/r.jpg', liveListeners: '3' };
    expect(t.session.metadata).toMatchObject({ title: 'Ravnica', artist: 'Đorđe Balašević', album: 'SomaFM DEF CON', artwork: [{ src: 'http://covers.example/r.jpg' }] });
    expect(t.session.playbackState).toBe('playing');
    expect(t.reports.at(-1)).toEqual({
      station: 'SomaFM DEF CON', title: 'Ravnica', artist: 'Đorđe Balašević', artUrl: 'http://covers.example/r.jpg', playing: true, volume: 0.5,
    });
  });

  it('offers no picture that is not a web address, and reports only changes', () => {
    const t = start({ current: { ...sampleStations[0], logo: '/logos/rp.png' } });
    t.model.nowPlaying.value = { artist: 'A', song: 'B', cover: 'data:image/png;base64,AAAA', liveListeners: '0' };
    expect(t.session.metadata).toMatchObject({ artwork: [] });
    expect(t.reports.at(-1)?.artUrl).toBe('');
    const count = t.reports.length;
    t.model.nowPlaying.value = { artist: 'A', song: 'B', cover: 'data:image/png;base64,AAAA', liveListeners: '9' };
    t.model.tick.value++;
    expect(t.reports.length).toBe(count);
    t.model.volume.value = 0.8;
    expect(t.reports.length).toBe(count + 1);
    expect(t.reports.at(-1)?.volume).toBe(0.8);
  });

  it('answers the media keys: play, pause, next and previous station', () => {
    const t = start();
    t.fire('play');
    t.fire('nexttrack');
    t.fire('nexttrack');
    t.fire('previoustrack');
    t.fire('pause');
    expect(t.model.calls).toEqual(['setPlaying:true', 'nextStation', 'nextStation', 'previousStation', 'setPlaying:false']);
    expect(t.reports.at(-1)).toMatchObject({ station: sampleStations[1].name, playing: false });
  });

  it('carries out the requests of the desktop controls the host passes on', () => {
    const t = start();
    const requests: HostMediaRequest[] = [
      { action: 'playPause' }, { action: 'playPause' }, { action: 'play' }, { action: 'stop' },
      { action: 'next' }, { action: 'previous' }, { action: 'pause' }, { action: 'volume', volume: 1.7 },
    ];
    for (const r of requests) t.host(r);
    expect(t.model.calls).toEqual([
      'setPlaying:true', 'setPlaying:false', 'setPlaying:true', 'setPlaying:false',
      'nextStation', 'previousStation', 'setPlaying:false', 'setVolume:1',
    ]);
  });

  it('removes its handlers and stops reporting when stopped', () => {
    const t = start();
    t.stop();
    expect(t.stopListening).toHaveBeenCalled();
    expect([...t.handlers.values()].every((h) => h === null)).toBe(true);
    const count = t.reports.length;
    t.model.playing.value = true;
    expect(t.reports.length).toBe(count);
  });

  it('runs without a Media Session API', () => {
    const model = createFakeModel();
    const report = vi.fn(async () => {});
    const stop = startMediaSession(model, { mediaSession: undefined, report, onHostRequest: () => () => {} });
    model.playing.value = true;
    expect(report).toHaveBeenLastCalledWith(expect.objectContaining({ playing: true }));
    stop();
  });
});
