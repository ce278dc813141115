// Draws the level meter: 15 bars whose heights and colour follow the motion of meter-motion.ts,
// worked out on a 15-frames-a-second clock while anything moves, and not at all once every bar
// has settled (paused, or the ticks stopped while the page is hidden). Each frame goes to a
// painter: the bars' styles (domPainter), or the window drawing them over the page (host-meter.ts).
import type { Scheduler } from '../scheduler';
import { BAR_COUNT, FRAME_MS, barDelay, retarget, settled, still, valueAt, type Motion } from './meter-motion';

/** The meter's height in CSS pixels; a playing bar is a fraction of it, a resting bar 4 px. */
export const METER_PX = 32;
export const REST_PX = 4;
/** How long before the meter's next frame is due its wait ends (less than one 60 Hz frame). */
const LEAD_MS = 12;
const GREY = [0xe2, 0xe8, 0xf0];
const BLUE = [0x60, 0xa5, 0xfa];

/** A colour as red, green and blue, 0..255 each. */
export type Rgb = readonly [number, number, number];

/** Where the meter's frames go. */
export interface MeterPainter {
  /**
   * One frame: each bar's height in CSS pixels and its colour. `moving` is false for the frame
   * that shows every bar settled; no frame follows it until the bars get new targets.
   */
  paint(heights: number[], colours: Rgb[], moving: boolean): void;
}

export interface MeterDriver {
  /** New targets: `heights` in percent of the meter while playing, or null for the resting bars. */
  render(heights: number[] | null): void;
  dispose(): void;
}

/** Heights to a hundredth of a pixel. */
const hundredths = (v: number) => Math.round(v * 100) / 100;
const mix = (f: number): Rgb => GREY.map((g, i) => Math.round(g + (BLUE[i] - g) * f)) as unknown as Rgb;

/** Writes each frame to the bars' styles, only what changed since the last frame written. */
export function domPainter(bars: HTMLElement[]): MeterPainter {
  const shown = bars.map(() => ({ height: '', colour: '' }));
  return {
    paint(heights, colours) {
      bars.forEach((bar, i) => {
        const h = `${heights[i]}px`;
        const c = `rgb(${colours[i].join(', ')})`;
        if (h !== shown[i].height) bar.style.height = shown[i].height = h;
        if (c !== shown[i].colour) bar.style.backgroundColor = shown[i].colour = c;
      });
    },
  };
}

/** Draws the bars at once at `heights` (as for render), then moves them on each render. */
export function createMeterDriver(
  painter: MeterPainter,
  scheduler: Scheduler,
  heights: number[] | null,
  requestFrame: (draw: () => void) => void = (draw) => requestAnimationFrame(() => draw()),
): MeterDriver {
  const target = (i: number, hs: number[] | null) => (hs ? (METER_PX * hs[i]) / 100 : REST_PX);
  const height: Motion[] = Array.from({ length: BAR_COUNT }, (_, i) => still(target(i, heights)));
  const colour: Motion[] = height.map(() => still(heights ? 1 : 0));
  let timer: number | undefined;

  const draw = () => {
    const now = scheduler.now();
    const moving = height.some((h, i) => !settled(h, now) || !settled(colour[i], now));
    painter.paint(height.map((h) => hundredths(valueAt(h, now))), colour.map((c) => mix(valueAt(c, now))), moving);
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
      for (let i = 0; i < BAR_COUNT; i++) {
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
