import { afterEach, describe, expect, it, vi } from 'vitest';
import { globalScheduler } from '../testing/core-fakes';
import { createMeterDriver } from './meter';
import { barDelay, cubicBezier, ease, retarget, still, valueAt, FRAME_MS } from './meter-motion';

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

  it('a bar whose delay outlasts the 150 ms between targets keeps its value', () => {
    let m = still(4);
    for (let t = 0; t < 3000; t += 150) {
      m = retarget(m, t, 5 + (t % 7), barDelay(8));
      expect(valueAt(m, t + 149)).toBe(4);
    }
  });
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
    const driver = createMeterDriver(els, globalScheduler, null, displayFrame);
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
});
