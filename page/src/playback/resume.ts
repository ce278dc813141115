// The wait for a new stream after a change of station: playback resumes once the element can play
// on, on its first "canplay" or, failing that, after a fixed time. Runs on the page's script thread.
import type { Scheduler } from '../scheduler';

/** Ready state from which the element can play on without waiting (HAVE_FUTURE_DATA). */
const HAVE_FUTURE_DATA = 3;
export const RESUME_FALLBACK_MS = 5000;

type Media = Pick<HTMLMediaElement, 'readyState' | 'addEventListener' | 'removeEventListener'>;

export interface ResumeWait {
  /** True from start() until the wait ends, resumed or cancelled. */
  pending(): boolean;
  /** Resumes at once when the element is ready, else waits (a wait already pending ends first). */
  start(): void;
  /** Ends a pending wait without resuming; does nothing otherwise. */
  cancel(): void;
}

/**
 * `resume` runs at most once per start(). When the fallback time passes while the element is
 * ready but has not said "canplay", the wait stays pending for that event.
 */
export function createResumeWait(audio: Media, scheduler: Scheduler, resume: () => void): ResumeWait {
  let cancel: (() => void) | null = null;
  const drop = () => {
    cancel?.();
    cancel = null;
  };
  return {
    pending: () => cancel !== null,
    cancel: drop,
    start() {
      drop();
      if (audio.readyState >= HAVE_FUTURE_DATA) {
        resume();
        return;
      }
      const onCanPlay = () => {
        drop();
        resume();
      };
      const timer = scheduler.setTimeout(() => {
        if (audio.readyState >= HAVE_FUTURE_DATA) return;
        drop();
        console.warn('⏱️ Timeout - pokušavam play bez canplay eventa');
        resume();
      }, RESUME_FALLBACK_MS);
      audio.addEventListener('canplay', onCanPlay, { once: true });
      cancel = () => {
        audio.removeEventListener('canplay', onCanPlay);
        scheduler.clearTimeout(timer);
      };
    },
  };
}
