// The reconnect state of one stream source: whether it has played since it was set, how many
// tries have failed since it last played, and the pending try. Runs on the page's script thread.
import type { Scheduler } from '../scheduler';

/** The wait before the first try to reconnect a broken stream; each further try waits twice as long. */
export const RECONNECT_FIRST_DELAY_MS = 1000;
/** The longest wait between tries: a listener whose network comes back hears the station within it. */
export const RECONNECT_MAX_DELAY_MS = 30_000;

/** The wait before the next try after `triesSoFar` failed ones: 1, 2, 4, 8, 16, then 30 s for good. */
export function reconnectDelay(triesSoFar: number): number {
  return Math.min(RECONNECT_FIRST_DELAY_MS * 2 ** Math.min(triesSoFar, 16), RECONNECT_MAX_DELAY_MS);
}

export interface Reconnect {
  /** A try is waiting for its time. */
  pending(): boolean;
  /**
   * A break is worth a try: none is pending, and the source has played (a stream that never
   * started is a refused play) or a try of it has already been made.
   */
  wanted(): boolean;
  /** The source plays: it counts as started and the tries begin anew. */
  playing(): void;
  /**
   * Books the next try after a break (`cause`: the element's event type, or "stalled" for a stream
   * that stood still); `attempt` runs after the try's delay. Writes the console warning.
   */
  schedule(cause: string, attempt: () => void): void;
  /** Runs the pending try at once (the network is back); false when none is pending. */
  hurry(): boolean;
  /** A new source or a stop: no pending try, no count, not started. */
  reset(): void;
}

export function createReconnect(scheduler: Scheduler): Reconnect {
  let timer: number | undefined;
  let due: (() => void) | undefined;
  let tries = 0;
  let started = false;
  const clear = () => {
    scheduler.clearTimeout(timer);
    timer = undefined;
    due = undefined;
  };
  return {
    pending: () => timer !== undefined,
    wanted: () => timer === undefined && (started || tries > 0),
    playing() {
      tries = 0;
      started = true;
    },
    schedule(cause, attempt) {
      const delay = reconnectDelay(tries++);
      console.warn(`⚠️ Stream prekinut (${cause}) - ponovo se povezujem za ${delay} ms (pokušaj ${tries})`);
      due = attempt;
      timer = scheduler.setTimeout(() => {
        clear();
        attempt();
      }, delay);
    },
    hurry() {
      const attempt = due;
      if (!attempt) return false;
      clear();
      attempt();
      return true;
    },
    reset() {
      clear();
      tries = 0;
      started = false;
    },
  };
}
