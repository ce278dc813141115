import { afterEach, describe, expect, it, vi } from 'vitest';
import { globalScheduler } from '../testing/core-fakes';
import { createMeterDriver, domPainter, METER_PX, REST_PX } from './meter';
import { BAR_COUNT, barDelay, cubicBezier, ease, retarget, still, valueAt, FRAME_MS } from './meter-motion';

afterEach(() => { vi.useRealTimers(); });

describe('meter motion', () => {
  it.each([
    // x, y of cubic-bezier(0.4, 0, 0.2, 1), found by bisection of the curve elsewhere
    [0, 0], [0.1, 0.0259], [0.25, 0.2366], [0.5, 0.7756], [0.75, 0.9594], [1, 1],
  ])('the standard easing at %d is %d', (x, y) => {
    expect(ease(x)).toBeCloseTo(y, 3);
  });

  it('linear bezier is the identity', () => {
    const linear = cubicBezier(0, 0, 1, 1);
    for (const x of [0.1, 0.33, 0.9]) expect(linear(x)).toBeCloseTo(x, 5);
  });

  it('holds during its delay, eases over 300 ms, and starts a new target from the value shown', () => {
    let m = retarget(still(4), 1000, 24, 40);
    expect(valueAt(m, 1040)).toBe(4);
    expect(valueAt(m, 1190)).toBeCloseTo(4 + 20 * ease(0.5), 6);
    expect(valueAt(m, 1340)).toBe(24);
    const shown = valueAt(m, 1100);
    m = retarget(m, 1100, 10, 40); // interrupted: its delay holds the value shown
    expect(valueAt(m, 1140)).toBeCloseTo(shown, 6);
    expect(valueAt(m, 1440)).toBe(10);
    expect(retarget(m, 1200, 10, 40)).toBe(m); // the same target goes on undisturbed
  });

  it('a new target inside the delay replaces the target; the delay runs on to its end', () => {
    const m = retarget(still(4), 1000, 24, 200);
    const n = retarget(m, 1150, 10, 200);
    expect(n).toEqual({ from: 4, to: 10, start: 1200 });
    expect(valueAt(n, 1200)).toBe(4);
    expect(valueAt(n, 1500)).toBe(10);
  });

  // Each new target 150 ms after the last, as the ticks bring them.
  const TICK_MS = 150;
  const targetsFor = (seed: number) => () => 4.8 + 27.2 * ((seed = (seed * 16807) % 2147483647) / 2147483647);

  it.each(Array.from({ length: BAR_COUNT }, (_, i) => [i + 1, barDelay(i)]).filter(([, d]) => d < TICK_MS))(
    'bar %d (delay %d ms), moving again before each new target: every target starts it again from the value shown',
    (bar, delay) => {
      const next = targetsFor(bar);
      let m = still(4);
      for (let t = 0; t < 3000; t += TICK_MS) {
        const to = next();
        const shown = valueAt(m, t);
        m = retarget(m, t, to, delay);
        expect(m).toEqual({ from: shown, to, start: t + delay });
      }
    },
  );
});

describe('meter driver', () => {
  const bars = () => Array.from({ length: 15 }, () => document.createElement('div'));

  it('draws at most one frame per FRAME_MS while moving, and stops its clock once settled', async () => {
    vi.useFakeTimers();
    const els = bars();
    // A 60 Hz display: frames at whole multiples of 1000/60 ms.
    const vsync = 1000 / 60;
    const displayFrame = (draw: () => void) => {
      const wait = Math.ceil((Date.now() + 0.5) / vsync) * vsync - Date.now();
      setTimeout(draw, wait);
    };
    const driver = createMeterDriver(domPainter(els), globalScheduler, null, displayFrame);
    expect(els.every((b) => b.style.height === '4px')).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    const writes: number[] = [];
    const observer = new MutationObserver(() => writes.push(Date.now()));
    observer.observe(els[0], { attributes: true });
    for (let t = 0; t < 3000; t += 150) {
      driver.render(els.map(() => 15 + ((t / 150) % 5) * 17));
      await vi.advanceTimersByTimeAsync(150);
    }
    observer.disconnect();
    const frames = new Set(writes).size;
    const perSecond = 1000 / FRAME_MS;
    expect(frames).toBeLessThanOrEqual(3 * perSecond + 1);
    expect(frames).toBeGreaterThan(3 * perSecond * 0.7); // the first bar moves all the time
    const times = [...new Set(writes)];
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(Math.floor(FRAME_MS) - 1);

    driver.render(null);
    await vi.advanceTimersByTimeAsync(700); // the last bar's 280 ms delay, 300 ms motion, one frame
    expect(els.every((b) => b.style.height === '4px')).toBe(true);
    expect(els.every((b) => b.style.backgroundColor === 'rgb(226, 232, 240)')).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    driver.dispose();
  });

  it('over 2 s of ticks while playing every bar moves; all but bar 8 rise above 15 % of the meter', async () => {
    vi.useFakeTimers();
    const els = bars();
    const driver = createMeterDriver(domPainter(els), globalScheduler, null, (draw) => setTimeout(draw, 1000 / 60));
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const tallest = els.map(() => 0);
    const observer = new MutationObserver(() => els.forEach((b, i) => { tallest[i] = Math.max(tallest[i], parseFloat(b.style.height)); }));
    els.forEach((b) => observer.observe(b, { attributes: true }));
    for (let t = 0; t < 2000; t += 150) {
      driver.render(els.map(() => 15 + 85 * random()));
      await vi.advanceTimersByTimeAsync(150);
    }
    observer.disconnect();
    driver.dispose();
    // Bar 8's delay (140 ms) ends 10 ms before each new target, which starts it again: it moves
    // 10 ms of every transition and passes 15 % only after three to four seconds.
    const risen = tallest.map((h, i) => [i + 1, h > REST_PX, i === 7 || h > 0.15 * METER_PX]);
    expect(risen).toEqual(tallest.map((_, i) => [i + 1, true, true]));
  });
});
