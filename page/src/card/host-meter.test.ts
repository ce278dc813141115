import { describe, expect, it, vi } from 'vitest';
import type { BarFrame } from '../bridge/core';
import { handOverPainter, HOST_DRAWN } from './host-meter';
import type { Rgb } from './meter';

const BLUE: Rgb = [0x60, 0xa5, 0xfa];
const GREY: Rgb = [0xe2, 0xe8, 0xf0];

/** A meter of three bars laid out as the card does: 4 px wide, 4 px apart, bottom at y = 132. */
function meter() {
  const card = document.createElement('div');
  card.style.backgroundColor = 'rgb(255, 255, 255)';
  const box = document.createElement('div');
  box.style.opacity = '0.8';
  const bars = [0, 1, 2].map((i) => {
    const bar = document.createElement('div');
    bar.getBoundingClientRect = () => ({ left: 100 + 8 * i, width: 4, top: 128, bottom: 132 } as DOMRect);
    box.append(bar);
    return bar;
  });
  box.getBoundingClientRect = () => ({ left: 100, width: 20, top: 100, height: 32, bottom: 132 } as DOMRect);
  card.append(box);
  document.body.append(card);
  return { box, bars };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the meter handed over to the window', () => {
  it('moving frames go to the window in place of the page bars; a settled frame comes back to them', async () => {
    const { box, bars } = meter();
    const frames: BarFrame[] = [];
    const later: (() => void)[] = [];
    const painter = handOverPainter(box, bars, async (f) => { frames.push(f); }, () => false, (fn) => later.push(fn));
    painter.paint([4, 4, 4], [GREY, GREY, GREY], true); // the window has not answered yet: the page draws
    expect(bars.map((b) => b.style.height)).toEqual(['4px', '4px', '4px']);
    await settle();
    painter.paint([10.5, 20, 4], [BLUE, BLUE, GREY], true);
    expect(frames).toEqual([
      { bars: [] }, // the question whether it draws at all
      { box: { x: 100, y: 100, width: 20, height: 32 }, background: '#ffffff', opacity: 0.8, bars: [
        { x: 100, y: 121.5, width: 4, height: 10.5, color: '#60a5fa' },
        { x: 108, y: 112, width: 4, height: 20, color: '#60a5fa' },
        { x: 116, y: 128, width: 4, height: 4, color: '#e2e8f0' },
      ] },
    ]);
    expect(box.classList.contains(HOST_DRAWN)).toBe(true);
    expect(bars[0].style.height).toBe('4px'); // the page's bars are left as they were, unseen
    painter.paint([4, 4, 4], [GREY, GREY, GREY], false);
    expect(box.classList.contains(HOST_DRAWN)).toBe(false);
    expect(bars.map((b) => [b.style.height, b.style.backgroundColor])).toEqual(bars.map(() => ['4px', 'rgb(226, 232, 240)']));
    // The window's bars go only once the page has drawn its own.
    expect(frames).toHaveLength(2);
    later.forEach((fn) => fn());
    expect(frames[2]).toEqual({ bars: [] });
  });

  it('under a cover the page draws, and the window clears its bars', async () => {
    const { box, bars } = meter();
    let covered = false;
    const frames: BarFrame[] = [];
    const painter = handOverPainter(box, bars, async (f) => { frames.push(f); }, () => covered, (fn) => fn());
    painter.paint([4, 4, 4], [GREY, GREY, GREY], true);
    await settle();
    painter.paint([9, 9, 9], [BLUE, BLUE, BLUE], true);
    covered = true;
    painter.paint([12, 13, 14], [BLUE, BLUE, BLUE], true);
    expect(bars.map((b) => b.style.height)).toEqual(['12px', '13px', '14px']);
    expect(box.classList.contains(HOST_DRAWN)).toBe(false);
    expect(frames.map((f) => f.bars.length)).toEqual([0, 3, 0]);
    covered = false;
    painter.paint([15, 16, 17], [BLUE, BLUE, BLUE], true);
    expect(frames.map((f) => f.bars.length)).toEqual([0, 3, 0, 3]);
    expect(box.classList.contains(HOST_DRAWN)).toBe(true);
  });

  it('a still meter asks the window nothing', async () => {
    const { box, bars } = meter();
    const drawBars = vi.fn(async () => {});
    const painter = handOverPainter(box, bars, drawBars, () => false, (fn) => fn());
    painter.paint([4, 4, 4], [GREY, GREY, GREY], false);
    await settle();
    expect(drawBars).not.toHaveBeenCalled();
    expect(bars[0].style.height).toBe('4px');
  });

  it('where the window cannot draw, every frame stays the page\'s and is asked once', async () => {
    const { box, bars } = meter();
    const drawBars = vi.fn(() => Promise.reject('window.drawBars failed: this window cannot draw over its page'));
    const painter = handOverPainter(box, bars, drawBars, () => false, (fn) => fn());
    for (const h of [5, 6, 7]) {
      painter.paint([h, h, h], [BLUE, BLUE, BLUE], true);
      await settle();
    }
    expect(bars.map((b) => b.style.height)).toEqual(['7px', '7px', '7px']);
    expect(box.classList.contains(HOST_DRAWN)).toBe(false);
    expect(drawBars).toHaveBeenCalledTimes(1);
  });

  it('a meter on no opaque background stays the page\'s', async () => {
    const { box, bars } = meter();
    (box.parentElement as HTMLElement).style.backgroundColor = 'rgba(255, 255, 255, 0.5)';
    const frames: BarFrame[] = [];
    const painter = handOverPainter(box, bars, async (f) => { frames.push(f); }, () => false, (fn) => fn());
    painter.paint([4, 4, 4], [GREY, GREY, GREY], true);
    await settle();
    painter.paint([8, 8, 8], [BLUE, BLUE, BLUE], true);
    expect(frames).toEqual([{ bars: [] }]);
    expect(bars[0].style.height).toBe('8px');
  });

  it('a window that stops drawing hands the bars back to the page', async () => {
    const { box, bars } = meter();
    let answer: Promise<void> = Promise.resolve();
    const painter = handOverPainter(box, bars, () => answer, () => false, (fn) => fn());
    painter.paint([4, 4, 4], [GREY, GREY, GREY], true);
    await settle();
    answer = Promise.reject('window not found');
    painter.paint([8, 8, 8], [BLUE, BLUE, BLUE], true);
    await settle();
    expect(box.classList.contains(HOST_DRAWN)).toBe(false);
    painter.paint([9, 9, 9], [BLUE, BLUE, BLUE], true);
    expect(bars.map((b) => b.style.height)).toEqual(['9px', '9px', '9px']);
  });
});
