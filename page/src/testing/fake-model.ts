// An in-memory PlayerModel for view tests: plain signals, actions that change them the obvious
// way, and a log of the actions called. No timers, no audio, no host.
import { signal, type Signal } from '@preact/signals';
import type { PlayerModel } from '../model';
import type { Banner, HistoryEntry, NowPlaying, Station } from '../types';

export interface FakeModel extends PlayerModel {
  stations: Signal<Station[]>;
  currentStation: Signal<Station>;
  playing: Signal<boolean>;
  volume: Signal<number>;
  nowPlaying: Signal<NowPlaying>;
  history: Signal<HistoryEntry[]>;
  banners: Signal<Banner[]>;
  tick: Signal<number>;
  /** Actions in the order they were called, e.g. "selectStation:3", "setPlaying:true". */
  calls: string[];
}

export const sampleStations: Station[] = [
  { id: 1, name: 'Radio Paradise', streamUrl: 'http://127.0.0.1/a', genre: 'MIX', quality: '128k AAC', accent: 'rgba(59, 130, 246, 0.4)', listeners: '—' },
  { id: 2, name: 'SomaFM DEF CON', streamUrl: 'http://127.0.0.1/b', genre: 'ELECTRONIC', quality: '128k MP3', accent: 'rgba(16, 185, 129, 0.4)', listeners: '—' },
  { id: 3, name: 'SomaFM Groove Salad', streamUrl: 'http://127.0.0.1/c', genre: 'CHILL', quality: '128k MP3', accent: 'rgba(236, 72, 153, 0.4)', listeners: '—' },
];

export const initialNowPlaying: NowPlaying = { artist: 'Učitavanje...', song: 'Naziv pjesme', cover: '', liveListeners: '0' };

export function createFakeModel(init: Partial<{
  stations: Station[];
  current: Station;
  playing: boolean;
  volume: number;
  nowPlaying: NowPlaying;
  history: HistoryEntry[];
  banners: Banner[];
}> = {}): FakeModel {
  const stations = signal(init.stations ?? sampleStations);
  const calls: string[] = [];
  const model: FakeModel = {
    stations,
    currentStation: signal(init.current ?? stations.value[0]),
    playing: signal(init.playing ?? false),
    volume: signal(init.volume ?? 0.5),
    nowPlaying: signal(init.nowPlaying ?? initialNowPlaying),
    history: signal(init.history ?? []),
    banners: signal(init.banners ?? []),
    tick: signal(0),
    calls,
    setPlaying(on) { calls.push(`setPlaying:${on}`); model.playing.value = on; },
    setVolume(volume) { calls.push(`setVolume:${volume}`); model.volume.value = volume; },
    nextStation() { calls.push('nextStation'); step(1); },
    previousStation() { calls.push('previousStation'); step(-1); },
    selectStation(station) { calls.push(`selectStation:${station.id}`); model.currentStation.value = station; },
    minimizeWindow() { calls.push('minimizeWindow'); },
    closeWindow() { calls.push('closeWindow'); },
  };
  function step(by: number) {
    const list = stations.value;
    const p = list.findIndex((s) => s.id === model.currentStation.value.id);
    model.currentStation.value = list[(p + by + list.length) % list.length];
  }
  return model;
}
