// Delays counted from a moment in the past, such as the screen's mount.
import type { Scheduler } from './scheduler';

/** What is left at `now` of a delay of `ms` counted from `since` (from now when `since` is not given); never less than 0. */
export function delayFrom(scheduler: Scheduler, ms: number, since?: number): number {
  return since === undefined ? ms : Math.max(0, since + ms - scheduler.now());
}
