// The shell's process facility.
import type { Invoke } from './core';

export const processFacility = (invoke: Invoke) => ({
  /** Starts the program anew; the running copy ends. */
  restart: () => invoke('process.restart', {}),
});

export type ProcessFacility = ReturnType<typeof processFacility>;
