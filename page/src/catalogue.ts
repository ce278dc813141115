// The station catalogue: the station list and the current station. It starts with the built-in
// stations, loads the service's directory at once and every 30 s, keeps the list it has (the
// built-ins, or the last directory that arrived) when the service fails, and keeps the current
// station a member of the list whenever the list changes.
import { signal, type ReadonlySignal } from '@preact/signals';
import type { Scheduler } from './scheduler';
import { lazyModule } from './lazy';
import type { Station } from './types';

export const DIRECTORY_REFRESH_MS = 30_000;

/** The reading of a directory's entries (directory.ts), loaded with the first answer. */
const directoryModule = lazyModule(() => import('./directory'));

// The built-in stations play from their broadcasters' own public stream hosts, as each station
// publishes them on its website and in its listening links: Radio Paradise's stream host
// (stream.radioparadise.com), SomaFM's Icecast host shared by all its channels (ice1.somafm.com)
// and Radio France's Icecast host for FIP (icecast.radiofrance.fr). The tests never reach them.
export const BUILT_IN_STATIONS: readonly Station[] = Object.freeze([
  {
    id: 1,
    name: 'Radio Paradise',
    streamUrl: 'https://stream.radioparadise.com/aac-128',
    apiUrl: '',
    apiType: 'shoutcast',
    genre: 'MIX',
    quality: '128k AAC',
    accent: 'rgba(59, 130, 246, 0.4)',
    listeners: '—',
  },
  {
    id: 2,
    name: 'SomaFM DEF CON',
    streamUrl: 'http://ice1.somafm.com/defcon-128-mp3',
    apiUrl: '',
    apiType: 'icecast',
    genre: 'ELECTRONIC',
    quality: '128k MP3',
    accent: 'rgba(16, 185, 129, 0.4)',
    listeners: '—',
  },
  {
    id: 3,
    name: 'SomaFM Groove Salad',
    streamUrl: 'http://ice1.somafm.com/groovesalad-128-mp3',
    apiUrl: '',
    apiType: 'icecast',
    genre: 'CHILL',
    quality: '128k MP3',
    accent: 'rgba(236, 72, 153, 0.4)',
    listeners: '—',
  },
  {
    id: 4,
    name: 'FIP (Radio France)',
    streamUrl: 'https://icecast.radiofrance.fr/fip-midfi.mp3',
    apiUrl: '',
    apiType: 'icecast',
    genre: 'MIX',
    quality: 'MP3',
    accent: 'rgba(99, 102, 241, 0.4)',
    listeners: '—',
  },
].map((s) => Object.freeze(s)));

export interface Catalogue {
  stations: ReadonlySignal<Station[]>;
  currentStation: ReadonlySignal<Station>;
  nextStation(): void;
  previousStation(): void;
  selectStation(station: Station): void;
  /** Settles the current station and starts the directory refresh (at once, then every 30 s). */
  start(): void;
  /** Stops the refresh; an answer still under way is dropped. */
  dispose(): void;
}

export function createCatalogue(deps: {
  scheduler: Scheduler;
  /** The service's directory answer (service.ts), parsed. */
  fetchStationDirectory: () => Promise<unknown>;
}): Catalogue {
  const { scheduler, fetchStationDirectory } = deps;
  const stations = signal<Station[]>([...BUILT_IN_STATIONS]);
  const currentStation = signal<Station>(stations.peek()[0]);
  let timer: number | undefined;
  let live = false;
  // The refresh under way, if any: a period that comes while it is pending starts no other, so a
  // service that does not answer holds one request at most (the service call's own time limit
  // ends it). dispose() forgets it, so that a later start asks at once.
  let pending: Promise<void> | null = null;

  const reconcile = () => {
    const list = stations.peek();
    const prev = currentStation.peek();
    const next = list.find((s) => s.id === prev.id) ?? list[0];
    console.log('🔄 Updating currentStation:', {
      prev: prev.name,
      new: next.name,
      hasLogo: Boolean(next.logo),
      logoUrl: next.logo,
    });
    currentStation.value = next;
  };

  const refresh = () => {
    if (pending) return;
    const mine = (pending = loadDirectory().finally(() => {
      if (pending === mine) pending = null;
    }));
  };

  const loadDirectory = async () => {
    try {
      const answer = await fetchStationDirectory();
      if (!live) return;
      console.log('Convex API response:', answer);
      const entries = (answer as { stations?: unknown } | null)?.stations;
      if (!Array.isArray(entries) || entries.length === 0) return;
      console.log('Primljene stanice sa Convex-a:', entries);
      const { normalizeDirectory } = await directoryModule.load();
      if (!live) return;
      const list = normalizeDirectory(entries);
      if (list.length === 0) return;
      console.log('Stanice sa ID-jem:', list);
      list.forEach((s, i) => {
        console.log(`📻 Station ${i + 1} (${s.name}):`, {
          hasLogo: Boolean(s.logo),
          logoUrl: s.logo,
          logoType: typeof s.logo,
          allKeys: Object.keys(s),
        });
      });
      stations.value = list;
      console.log('🔍 Current station after setStations:', list[0]);
      reconcile();
    } catch (error) {
      // A failed or timed-out refresh changes nothing: the list shown (the built-ins until a
      // directory has arrived) and the station heard stay as they are. Falling back to the
      // built-ins here would switch the stream to another station over a service hiccup.
      if (!live) return;
      console.error('Error fetching stations from API:', error);
    }
  };

  const step = (by: 1 | -1) => {
    const list = stations.peek();
    const p = list.findIndex((s) => s.id === currentStation.peek().id);
    currentStation.value = list[(p + by + list.length) % list.length];
  };

  return {
    stations,
    currentStation,
    nextStation: () => step(1),
    previousStation: () => step(-1),
    selectStation(station) {
      currentStation.value = station;
    },
    start() {
      if (live) return;
      live = true;
      reconcile();
      refresh();
      timer = scheduler.setInterval(refresh, DIRECTORY_REFRESH_MS);
    },
    dispose() {
      live = false;
      pending = null;
      scheduler.clearInterval(timer);
      timer = undefined;
    },
  };
}
