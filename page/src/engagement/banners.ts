// The banner carousel: the list the card's banner strip shows, loaded at start and every five
// minutes, and the index of the banner shown, advanced every ten seconds while more than one is held.
// Runs on the page's script thread; all timers come from the scheduler and end with dispose().
import { batch, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import type { Scheduler } from '../scheduler';
import type { Banner } from '../types';

export const BANNER_REFRESH_MS = 300_000;
export const BANNER_ROTATION_MS = 10_000;

export interface BannerCarousel {
  /** The banners in the service's order; empty hides the strip. */
  list: ReadonlySignal<Banner[]>;
  /** The banner shown; below the list's length whenever the list is not empty. */
  index: ReadonlySignal<number>;
  /** Loads the list now and every five minutes. */
  start(): void;
  /** A step by hand (-1 or +1, wrapping); the banner chosen stays a full rotation period. */
  step(by: number): void;
  dispose(): void;
}

export function createBannerCarousel(deps: {
  scheduler: Scheduler;
  /** A new list, null for "keep what you have", or [] after a failure it has reported. */
  fetchBanners: () => Promise<Banner[] | null>;
  list?: Signal<Banner[]>;
}): BannerCarousel {
  const { scheduler } = deps;
  const list = deps.list ?? signal<Banner[]>([]);
  const index = signal(0);
  let refresh: number | undefined;
  let rotation: number | undefined;
  let disposed = false;

  const advance = (by: number) => {
    const n = list.value.length;
    if (n > 0) index.value = (((index.value + by) % n) + n) % n;
  };
  const restartRotation = () => {
    scheduler.clearInterval(rotation);
    rotation = list.value.length > 1 ? scheduler.setInterval(() => advance(1), BANNER_ROTATION_MS) : undefined;
  };
  const apply = (next: Banner[] | null) => {
    if (disposed || next === null) return;
    // Only a change in the number of banners restarts the rotation: a refresh of the same length
    // keeps both the banner shown and the rhythm.
    const resized = next.length !== list.value.length;
    batch(() => {
      list.value = next;
      if (index.value >= next.length) index.value = 0;
    });
    if (resized) restartRotation();
  };
  const load = () => { void deps.fetchBanners().then(apply); };

  return {
    list,
    index,
    start() {
      load();
      refresh = scheduler.setInterval(load, BANNER_REFRESH_MS);
    },
    step(by) {
      advance(by);
      restartRotation();
    },
    dispose() {
      disposed = true;
      scheduler.clearInterval(refresh);
      scheduler.clearInterval(rotation);
    },
  };
}
