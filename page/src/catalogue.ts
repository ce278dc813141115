// The station catalogue: the station list and the current station. It starts with the built-in
// stations, loads the service's directory at once and every 30 s, falls back to the built-ins when
// the service fails, and keeps the current station a member of the list whenever the list changes.
import { signal, type ReadonlySignal } from '@preact/signals';
import type { Scheduler } from './scheduler';
import { fetchStationDirectory as fetchFromService } from './service';
import type { Station } from './types';

export const DIRECTORY_REFRESH_MS = 30_000;

export const BUILT_IN_STATIONS: readonly Station[] = Object.freeze([
  {
    id: 1,
    name: 'Radio Paradise',
    streamUrl: 'https://stream.paradisewaves.net/aac-128',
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
    streamUrl: 'http://ice.somastreams.net/defcon-128-mp3',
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
    streamUrl: 'http://ice.somastreams.net/groovesalad-128-mp3',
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
    streamUrl: 'https://icecast.fipradio-live.net/fip-midfi.mp3',
    apiUrl: '',
    apiType: 'icecast',
    genre: 'MIX',
    quality: 'MP3',
    accent: 'rgba(99, 102, 241, 0.4)',
    listeners: '—',
  },
].map((s) => Object.freeze(s)));

/** Directory entries as the page holds them: `id` by position when missing, `logo` from its aliases. */
export function normalizeDirectory(entries: readonly Record<string, unknown>[]): Station[] {
  return entries.map((entry, i) => ({
    ...entry,
    id: (entry.id as Station['id']) || i + 1,
    logo: entry.logo || entry.logoUrl || entry.logoImage || entry.image || null,
  })) as Station[];
}

/** The built-in list, or a directory that looks like it (four stations, the same first name). */
function looksBuiltIn(list: readonly Station[]): boolean {
  return list.length === BUILT_IN_STATIONS.length && list[0]?.name === BUILT_IN_STATIONS[0].name;
}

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
  fetchStationDirectory?: () => Promise<unknown>;
}): Catalogue {
  const { scheduler, fetchStationDirectory = fetchFromService } = deps;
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
      const list = normalizeDirectory(entries);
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
      if (!live) return;
      console.error('Error fetching stations from API:', error);
      if (looksBuiltIn(stations.peek())) return;
      stations.value = [...BUILT_IN_STATIONS];
      reconcile();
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
