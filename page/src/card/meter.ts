// Draws the level meter: 15 bars whose heights and colour follow the motion of meter-motion.ts,
// written to the bars' styles on a 15-frames-a-second clock while anything moves, and not at all
// once every bar has settled (paused, or the ticks stopped while the page is hidden).
import type { Scheduler } from '../scheduler';
import { BAR_COUNT, FRAME_MS, barDelay, retarget, settled, still, valueAt, type Motion } from './meter-motion';

/** The meter's height in CSS pixels; a playing bar is a fraction of it, a resting bar 4 px. */
export const METER_PX = 32;
export const REST_PX = 4;
/** How long before the meter's next frame is due its wait ends (less than one 60 Hz frame). */
const LEAD_MS = 12;
const GREY = [0xe2, 0xe8, 0xf0];
const BLUE = [0x60, 0xa5, 0xfa];

export interface MeterDriver {
  /** New targets: `heights` in percent of the meter while playing, or null for the resting bars. */
  render(heights: number[] | null): void;
  dispose(): void;
}

const px = (v: number) => `${Math.round(v * 100) / 100}px`;
const mix = (f: number) => `rgb(${GREY.map((g, i) => Math.round(g + (BLUE[i] - g) * f)).join(', ')})`;

/** Draws the bars at once at `heights` (as for render), then moves them on each render. */
export function createMeterDriver(
  bars: HTMLElement[],
  scheduler: Scheduler,
  heights: number[] | null,
  requestFrame: (draw: () => void) => void = (draw) => requestAnimationFrame(() => draw()),
): MeterDriver {
  const target = (i: number, hs: number[] | null) => (hs ? (METER_PX * hs[i]) / 100 : REST_PX);
  const height: Motion[] = bars.map((_, i) => still(target(i, heights)));
  const colour: Motion[] = bars.map(() => still(heights ? 1 : 0));
  const shown = bars.map(() => ({ height: '', colour: '' }));
  let timer: number | undefined;

  const draw = () => {
    const now = scheduler.now();
    let moving = false;
    bars.forEach((bar, i) => {
      const h = px(valueAt(height[i], now));
      const c = mix(valueAt(colour[i], now));
      if (h !== shown[i].height) bar.style.height = shown[i].height = h;
      if (c !== shown[i].colour) bar.style.backgroundColor = shown[i].colour = c;
      if (!settled(height[i], now) || !settled(colour[i], now)) moving = true;
    });
    return moving;
  };
  // Each frame is drawn at a display frame (so frames are evenly spaced), the first display frame
  // after a wait of a little less than the meter's frame time: at most every fourth frame of a
  // 60 Hz display. Nothing wakes up at display rate in between.
  let stopped = false;
  const frame = () => {
    timer = undefined;
    if (stopped) return;
    if (draw()) timer = scheduler.setTimeout(() => requestFrame(frame), FRAME_MS - LEAD_MS);
    else pending = false;
  };
  let pending = false;

  draw();
  return {
    render(heights) {
      const now = scheduler.now();
      for (let i = 0; i < BAR_COUNT && i < bars.length; i++) {
        height[i] = retarget(height[i], now, target(i, heights), barDelay(i));
        colour[i] = retarget(colour[i], now, heights ? 1 : 0, barDelay(i));
      }
      if (!pending) {
        pending = true;
        requestFrame(frame);
      }
    },
    dispose() {
      stopped = true;
      scheduler.clearTimeout(timer);
      timer = undefined;
    },
  };
}
