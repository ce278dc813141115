import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { globalScheduler, settle } from '../testing/core-fakes';
import type { Banner } from '../types';
import { createBannerCarousel } from './banners';

const banners = (n: number): Banner[] => Array.from({ length: n }, (_, i) => ({ imageUrl: `http://127.0.0.1/b${i}.png` }));

/** A carousel whose service answers come from `answers`, one per load (the last one repeats). */
function carousel(answers: (Banner[] | null | (() => Promise<Banner[] | null>))[]) {
  const fetchBanners = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    return typeof next === 'function' ? next() : next;
  });
  const c = createBannerCarousel({ scheduler: globalScheduler, fetchBanners });
  return { c, fetchBanners };
}

/** Advances the clock and lets the answers of loads that started meanwhile apply. */
async function advance(ms: number) {
  vi.advanceTimersByTime(ms);
  await settle();
}

let dispose: (() => void) | undefined;
beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { dispose?.(); dispose = undefined; vi.useRealTimers(); });

describe('banner carousel', () => {
  it('loads at start and every five minutes', async () => {
    const { c, fetchBanners } = carousel([banners(2)]);
    dispose = c.dispose;
    c.start();
    await settle();
    expect(fetchBanners).toHaveBeenCalledTimes(1);
    expect(c.list.value).toHaveLength(2);
    await advance(299_999);
    expect(fetchBanners).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(fetchBanners).toHaveBeenCalledTimes(2);
  });

  it.each([
    [0, [0, 0, 0]],
    [1, [0, 0, 0]],
    [2, [1, 0, 1]],
    [3, [1, 2, 0]],
  ])('with %i banners the index every 10 s is %j', async (n, expected) => {
    const { c } = carousel([banners(n)]);
    dispose = c.dispose;
    c.start();
    await settle();
    const seen: number[] = [];
    for (let i = 0; i < 3; i++) {
      await advance(9_999);
      expect(c.index.value).toBe(seen.at(-1) ?? 0);
      await advance(1);
      seen.push(c.index.value);
    }
    expect(seen).toEqual(expected);
  });

  it('a step by hand wraps both ways and holds its banner a full 10 s', async () => {
    const { c } = carousel([banners(3)]);
    dispose = c.dispose;
    c.start();
    await settle();
    c.step(-1);
    expect(c.index.value).toBe(2);
    await advance(6_000);
    c.step(1);
    expect(c.index.value).toBe(0);
    // Without the step the rotation would have moved at 10 s; it moves 10 s after the step.
    await advance(9_999);
    expect(c.index.value).toBe(0);
    await advance(1);
    expect(c.index.value).toBe(1);
  });

  it('a refresh of the same length keeps the banner and the rhythm; one of another length restarts it', async () => {
    // Each refresh answers 4 s late, so a restarted rotation would be out of step with the old one.
    const late = (list: Banner[]) => () => new Promise<Banner[]>((r) => globalScheduler.setTimeout(() => r(list), 4_000));
    const { c } = carousel([banners(3), late(banners(3)), late(banners(4))]);
    dispose = c.dispose;
    c.start();
    await settle();
    await advance(290_000); // 29 ticks: index 29 % 3
    expect(c.index.value).toBe(2);
    await advance(14_000); // refresh at 300 s (tick to 0), same length applied at 304 s
    expect(c.index.value).toBe(0);
    await advance(6_000); // the old rhythm: a tick at 310 s
    expect(c.index.value).toBe(1);

    await advance(290_000); // 600 s: refresh; the 4-banner list arrives at 604 s
    const before = c.index.value;
    await advance(4_000);
    expect(c.list.value).toHaveLength(4);
    expect(c.index.value).toBe(before);
    await advance(9_999); // restarted at 604 s: no tick at 610 s
    expect(c.index.value).toBe(before);
    await advance(1);
    expect(c.index.value).toBe(before + 1);
  });

  it('a shorter list brings an index past its end back to the first banner', async () => {
    let answer!: (list: Banner[]) => void;
    const { c } = carousel([banners(4), () => new Promise((r) => { answer = r; })]);
    dispose = c.dispose;
    c.start();
    await settle();
    await advance(300_000);
    while (c.index.value !== 3) c.step(1);
    answer(banners(2));
    await settle();
    expect(c.list.value).toHaveLength(2);
    expect(c.index.value).toBe(0);
  });

  it('no change keeps the list, a failure empties it and stops the rotation, the next load brings it back', async () => {
    const { c } = carousel([banners(2), null, [], banners(2)]);
    dispose = c.dispose;
    c.start();
    await settle();
    await advance(300_000);
    expect(c.list.value).toHaveLength(2);
    await advance(300_000);
    expect(c.list.value).toEqual([]);
    expect(c.index.value).toBe(0);
    expect(vi.getTimerCount()).toBe(1); // the refresh alone
    await advance(300_000);
    expect(c.list.value).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(2);
  });

  it('dispose ends both timers and ignores an answer still on its way', async () => {
    let answer!: (list: Banner[]) => void;
    const { c, fetchBanners } = carousel([() => new Promise((r) => { answer = r; })]);
    c.start();
    c.dispose();
    answer(banners(2));
    await advance(600_000);
    expect(fetchBanners).toHaveBeenCalledTimes(1);
    expect(c.list.value).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
