// The reconnect state of one stream source: whether it has played since it was set, how many
// tries have failed since it last played, and the pending try. Runs on the page's script thread.
import type { Scheduler } from '../scheduler';

/** Waits before each try to reconnect a broken stream; after the last one fails, playback stops. */
export const RECONNECT_DELAYS_MS: readonly number[] = [1000, 2000, 4000, 8000, 16000];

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
   * that stood still); `attempt` runs after the try's delay. False when every try is used up.
   * Writes the console warning of either case.
   */
  schedule(cause: string, attempt: () => void): boolean;
  /** A new source or a stop: no pending try, no count, not started. */
  reset(): void;
}

export function createReconnect(scheduler: Scheduler): Reconnect {
  let timer: number | undefined;
  let tries = 0;
  let started = false;
  return {
    pending: () => timer !== undefined,
    wanted: () => timer === undefined && (started || tries > 0),
    playing() {
      tries = 0;
      started = true;
    },
    schedule(cause, attempt) {
      const total = RECONNECT_DELAYS_MS.length;
      if (tries >= total) {
        console.warn('⚠️ Stream se nije oporavio, zaustavljam reprodukciju');
        return false;
      }
      const delay = RECONNECT_DELAYS_MS[tries++];
      console.warn(`⚠️ Stream prekinut (${cause}) - ponovo se povezujem za ${delay} ms (pokušaj ${tries}/${total})`);
      timer = scheduler.setTimeout(() => {
        timer = undefined;
        attempt();
      }, delay);
      return true;
    },
    reset() {
      scheduler.clearTimeout(timer);
      timer = undefined;
      tries = 0;
      started = false;
    },
  };
}
