// The watch over a stream that should be heard: its playback position must move. A live stream
// whose connection stops delivering without being closed leaves the element unpaused, its position
// standing still and no further event at all (no "waiting", "error" or "ended"), so without this
// watch the card would show "playing" over silence for good. Runs on the page's script thread.
import type { Scheduler } from '../scheduler';

/** How long the position may stand still while the stream should play before it counts as broken. */
export const PROGRESS_TIMEOUT_MS = 10_000;
const CHECK_EVERY_MS = 1000;

type Media = Pick<HTMLMediaElement, 'currentTime' | 'paused'>;

export interface ProgressWatch {
  /** Starts looking (a running watch goes on as it is). */
  start(): void;
  /** Stops looking until the next start(). */
  stop(): void;
}

/**
 * `stuck` runs when the element, unpaused, has kept one position for PROGRESS_TIMEOUT_MS of
 * checks during which `expected()` held; the time counts anew after each call and whenever
 * `expected()` is false (a pending wait of the caller's own) or the element is paused.
 */
export function createProgressWatch(audio: Media, scheduler: Scheduler, expected: () => boolean, stuck: () => void): ProgressWatch {
  let timer: number | undefined;
  let position = 0;
  let since = 0;
  const check = () => {
    const now = scheduler.now();
    if (!expected() || audio.paused || audio.currentTime !== position) {
      position = audio.currentTime;
      since = now;
      return;
    }
    if (now - since < PROGRESS_TIMEOUT_MS) return;
    since = now;
    stuck();
  };
  return {
    start() {
      if (timer !== undefined) return;
      position = audio.currentTime;
      since = scheduler.now();
      timer = scheduler.setInterval(check, CHECK_EVERY_MS);
    },
    stop() {
      scheduler.clearInterval(timer);
      timer = undefined;
    },
  };
}
