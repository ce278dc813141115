// Fakes for the page core's unit tests: a scheduler over the (faked) global timers, an audio
// element whose play requests the test settles, and a console recorder.
import { vi } from 'vitest';
import type { Scheduler } from '../scheduler';

/** A scheduler over globalThis timers, so that vi.useFakeTimers() drives it. */
export const globalScheduler: Scheduler = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms) as unknown as number,
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (fn, ms) => setInterval(fn, ms) as unknown as number,
  clearInterval: (id) => clearInterval(id),
};

/**
 * Behaves like a media element as far as the playback controller can see: `src` reads back as an
 * absolute address, play() returns a promise the test settles with playOutcome, and events are
 * fired by the test with fire().
 */
export class FakeAudio extends EventTarget {
  preload = '';
  volume = 1;
  paused = true;
  readyState = 0;
  /** The playback position in seconds; a new source starts it at 0. */
  currentTime = 0;
  /** Every value assigned to src, in order. */
  srcWrites: string[] = [];
  plays = 0;
  pauses = 0;
  /** What the next play() calls answer; an Error rejects. */
  playOutcome: 'resolve' | Error = 'resolve';
  private source = '';

  get src(): string {
    return this.source;
  }
  set src(value: string) {
    this.srcWrites.push(value);
    this.readyState = 0;
    this.currentTime = 0;
    try {
      this.source = value === '' ? '' : new URL(value).href;
    } catch {
      this.source = value;
    }
  }
  play(): Promise<void> {
    this.plays++;
    this.paused = false;
    const outcome = this.playOutcome;
    return outcome === 'resolve' ? Promise.resolve() : Promise.reject(outcome);
  }
  pause(): void {
    this.pauses++;
    this.paused = true;
  }
  fire(type: string): void {
    this.dispatchEvent(new Event(type));
  }
}

/** Console lines written during a test, as [level, text, ...values]. */
export function recordConsole() {
  const lines: { level: 'log' | 'warn' | 'error'; text: string; values: unknown[] }[] = [];
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((text?: unknown, ...values: unknown[]) => {
      lines.push({ level, text: String(text), values });
    });
  }
  return {
    lines,
    texts: (level?: 'log' | 'warn' | 'error') => lines.filter((l) => !level || l.level === level).map((l) => l.text),
    clear: () => lines.splice(0),
  };
}

/** Lets pending promise callbacks run (fake timers do not advance microtasks by themselves). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}
