// The level meter drawn by the window where it can: while the bars move and nothing covers them,
// each frame goes to the host, which draws the bars over the page in the meter's box, and the
// page's own bars are hidden; the web view then draws no frame for the meter's motion (where it
// composites in software, each frame it draws costs a composite of the whole window). Once the
// bars settle, or a panel or popup covers them, the page's own bars show the frame again, so a
// still meter (paused, hidden, under a cover) is the page's. Where the window cannot draw over
// the page (a browser, a system whose web view composites on its GPU) the first answer says so
// and every frame stays the page's. The window paints the meter's box in the opaque colour the
// page shows behind it, then the bars: a meter on no opaque background stays the page's.
import type { BarFrame } from '../bridge/core';
import { afterNextFrame } from '../next-frame';
import { domPainter, type MeterPainter, type Rgb } from './meter';

/** The class on the meter while the window draws its bars. */
export const HOST_DRAWN = 'is-host-drawn';

const hex = (c: Rgb) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;

/** The opaque colour the page shows behind `el`: the nearest opaque background, as '#rrggbb'. */
export function backdropOf(el: Element): string | null {
  for (let at: Element | null = el; at; at = at.parentElement) {
    const m = getComputedStyle(at).backgroundColor.match(/^rgba?\((\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\)$/);
    if (!m || (m[4] !== undefined && Number(m[4]) !== 1)) continue;
    return hex([Number(m[1]), Number(m[2]), Number(m[3])]);
  }
  return null;
}

/**
 * A painter that hands moving frames to `drawBars` while `covered()` is false. The bars' places
 * are read from the page's layout on every frame handed over (the card moves when the banner
 * strip comes or goes, and with the window's size), their heights rise from the meter's bottom.
 */
export function handOverPainter(
  meter: HTMLElement,
  bars: HTMLElement[],
  drawBars: (frame: BarFrame) => Promise<void>,
  covered: () => boolean,
  nextFrame: (fn: () => void) => void = (fn) => { afterNextFrame(fn); },
): MeterPainter {
  const dom = domPainter(bars);
  // Whether the window draws bars: unknown until it first answers.
  let support: 'unknown' | 'asked' | 'yes' | 'no' = 'unknown';
  let hostDraws = false;
  let opacity = 1;
  let background: string | null = null;
  const failed = () => {
    support = 'no';
    if (hostDraws) takeBack();
  };
  const send = (frame: BarFrame) => {
    drawBars(frame).catch(failed);
  };
  // The page's bars show again; the window's go once the page has drawn its own.
  const takeBack = () => {
    hostDraws = false;
    meter.classList.remove(HOST_DRAWN);
    nextFrame(() => {
      if (!hostDraws) send({ bars: [] });
    });
  };

  return {
    paint(heights, colours, moving) {
      if (support === 'unknown' && moving) {
        support = 'asked';
        // An empty frame asks whether the window draws bars at all; a still meter asks nothing,
        // so a page that never plays never loads the window's bridge module for it.
        drawBars({ bars: [] }).then(() => { if (support === 'asked') support = 'yes'; }, failed);
      }
      if (support !== 'yes' || !moving || covered()) {
        dom.paint(heights, colours, moving);
        if (hostDraws) takeBack();
        return;
      }
      if (!hostDraws) {
        opacity = Number(getComputedStyle(meter).opacity);
        background = backdropOf(meter);
      }
      if (background === null) {
        dom.paint(heights, colours, moving);
        return;
      }
      const { left, top, width, height, bottom } = meter.getBoundingClientRect();
      send({
        box: { x: left, y: top, width, height },
        background,
        opacity,
        bars: bars.map((bar, i) => {
          const box = bar.getBoundingClientRect();
          return { x: box.left, y: bottom - heights[i], width: box.width, height: heights[i], color: hex(colours[i]) };
        }),
      });
      if (!hostDraws) {
        hostDraws = true;
        meter.classList.add(HOST_DRAWN);
      }
    },
  };
}
