// The level meter's motion, worked out in script so that the meter is drawn on a clock of its
// own (at most 15 frames a second) instead of on every display frame. Each bar property moves like
// a CSS transition with a delay: it holds its value during the delay, then eases to the target
// over the duration; a new target while it moves starts it again from the value shown at that
// moment, after the delay. A new target for a property still inside its delay only replaces the
// target: the delay runs on to its end. The targets change every 150 ms, more often than the later
// bars' delays run out; each of those bars moves at the end of every delay toward the newest target.

/** One bar property in motion: `from` until `start`, then eased to `to` by `start + duration`. */
export interface Motion {
  from: number;
  to: number;
  start: number;
}

export const BAR_COUNT = 15;
export const DURATION_MS = 300;
export const STAGGER_MS = 20;
/**
 * The meter's drawing clock: 15 frames a second, every fourth frame of a 60 Hz display. Where the
 * window is composited in software, each frame the meter draws costs a composite of the whole
 * window (with the page's own work for the frame, about one percent of a core for each frame a
 * second on a 2-core machine), so the clock sets most of what playing costs with the card on
 * screen. The targets change every 150 ms: a bar takes two or three frames toward each.
 */
export const FRAME_MS = 1000 / 15;

/** cubic-bezier(x1, y1, x2, y2) as CSS defines it: y for a given x (time) in 0..1. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (x: number) => number {
  const bx = (t: number) => 3 * x1 * t * (1 - t) ** 2 + 3 * x2 * t * t * (1 - t) + t ** 3;
  const by = (t: number) => 3 * y1 * t * (1 - t) ** 2 + 3 * y2 * t * t * (1 - t) + t ** 3;
  const dx = (t: number) => 3 * x1 * (1 - t) ** 2 + 6 * (x2 - x1) * t * (1 - t) + 3 * (1 - x2) * t * t;
  // Newton's method on x(t): for the easings used here x grows steadily with t, so it converges
  // from t = x in a few steps.
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let t = x;
    for (let i = 0; i < 8; i++) {
      const d = dx(t);
      if (d < 1e-6) break;
      t = Math.min(1, Math.max(0, t - (bx(t) - x) / d));
    }
    return by(t);
  };
}

/** The page's standard easing, cubic-bezier(0.4, 0, 0.2, 1). */
export const ease = cubicBezier(0.4, 0, 0.2, 1);

/** A motion at rest on `value`. */
export const still = (value: number): Motion => ({ from: value, to: value, start: -Infinity });

/** The value shown at `now`. */
export function valueAt(m: Motion, now: number): number {
  if (now <= m.start) return m.from;
  if (now >= m.start + DURATION_MS) return m.to;
  return m.from + (m.to - m.from) * ease((now - m.start) / DURATION_MS);
}

/** True once the motion shows its target for good. */
export const settled = (m: Motion, now: number): boolean => m.from === m.to || now >= m.start + DURATION_MS;

/**
 * A new target at `now`. Still inside its delay, the motion keeps its start and heads for the new
 * target; otherwise it starts again from the value shown, after `delay`.
 */
export function retarget(m: Motion, now: number, to: number, delay: number): Motion {
  // A transition already on its way to this target goes on undisturbed.
  if (to === m.to) return m;
  if (now < m.start) return { from: m.from, to, start: m.start };
  return { from: valueAt(m, now), to, start: now + delay };
}

/** The delay of bar `index` (0 for the first, 280 ms for the fifteenth). */
export const barDelay = (index: number): number => index * STAGGER_MS;
