// Fakes for the engagement tests: page storage in memory (or one that fails), and the engagement
// features on the global scheduler with service calls the test controls.
import { vi } from 'vitest';
import type { Signal } from '@preact/signals';
import { createEngagement } from '../engagement/engagement';
import type { PageStorage } from '../engagement/contact';
import type { StationSubmission, SubmitOutcome } from '../engagement/requests';
import type { Banner } from '../types';
import { globalScheduler } from './core-fakes';

export function memoryStorage(initial: Record<string, string> = {}): PageStorage & { items: Record<string, string> } {
  const items = { ...initial };
  return {
    items,
    getItem: (key) => (key in items ? items[key] : null),
    setItem: (key, value) => { items[key] = value; },
  };
}

/** Page storage that cannot be reached at all. */
export const brokenStorage = (): PageStorage => { throw new DOMException('denied', 'SecurityError'); };

/** A promise with its settling functions, for answers the test gives at a moment of its choosing. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => { resolve = r; });
  return { promise, resolve };
}

export function testEngagement(banners: Signal<Banner[]>, over: {
  fetchBanners?: () => Promise<Banner[] | null>;
  sendContactEmail?: (email: string) => Promise<boolean>;
  submitStation?: (s: StationSubmission) => Promise<SubmitOutcome>;
  storage?: () => PageStorage;
} = {}) {
  const storage = memoryStorage();
  const deps = {
    fetchBanners: vi.fn(over.fetchBanners ?? (async () => null)),
    sendContactEmail: vi.fn(over.sendContactEmail ?? (async () => false)),
    submitStation: vi.fn(over.submitStation ?? (async (): Promise<SubmitOutcome> => ({ outcome: 'accepted' }))),
    storage: over.storage ?? (() => storage),
  };
  return { engagement: createEngagement({ banners, scheduler: globalScheduler, ...deps }), ...deps, storage };
}
