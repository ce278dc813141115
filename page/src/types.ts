// Records shared across the page's modules.

/** One radio station as the page holds it; the service's other members stay in the record. */
export interface Station {
  id: string | number;
  name: string;
  streamUrl: string;
  apiUrl?: string;
  apiType?: string;
  username?: string;
  genre?: string;
  quality?: string;
  accent?: string;
  listeners?: string | number;
  country?: string;
  featured?: boolean;
  logo?: string;
  [member: string]: unknown;
}

/** What the card shows for the current song. */
export interface NowPlaying {
  artist: string;
  song: string;
  cover: string;
  liveListeners: string;
  servertitle?: string;
  bitrate?: string | number;
}

export interface HistoryEntry {
  song: string;
  artist: string;
  cover: string;
  time: string;
}

export interface Banner {
  imageUrl: string;
  linkUrl?: string;
  alt?: string;
  title?: string;
  [member: string]: unknown;
}

export interface InstallationIdentity {
  installationId: string;
  firstRun: boolean;
}

export interface RequestOptions {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
}

export interface RequestResult {
  status: number;
  statusText: string;
  headers: Headers | null;
  data: unknown;
  text: string;
}
