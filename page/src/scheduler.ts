// Timers and the clock for the page's stores and views: they take a Scheduler instead of calling
// timers directly, so tests can run them on fake timers. Frame timing is apart: afterNextFrame
// (next-frame.ts) uses the browser's frame callback and timers itself, and the meter is handed a
// frame callback of its own.
export interface Scheduler {
  now(): number;
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number | undefined): void;
  setInterval(fn: () => void, ms: number): number;
  clearInterval(id: number | undefined): void;
}

export const browserScheduler: Scheduler = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (id) => window.clearInterval(id),
};
