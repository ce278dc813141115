// Work that must not hold back the page's next frame: it runs in a task after that frame, or,
// where no frame comes (a hidden page draws none), after a time limit.

/** Runs `fn` once, after the next frame or after `limitMs`; the result cancels it. */
export function afterNextFrame(fn: () => void, limitMs = 1000): () => void {
  let queued: ReturnType<typeof setTimeout> | undefined;
  let cancelled = false;
  const run = () => {
    if (cancelled || queued !== undefined) return;
    cancelAnimationFrame(frame);
    clearTimeout(limit);
    // The frame's callbacks run before it is drawn: the work waits for a task of its own.
    queued = setTimeout(() => {
      if (!cancelled) fn();
    }, 0);
  };
  const frame = requestAnimationFrame(run);
  const limit = setTimeout(run, limitMs);
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
    clearTimeout(limit);
    clearTimeout(queued);
  };
}
