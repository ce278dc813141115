// The shell's process facility.
import { invoke } from './core';

/** Starts the program anew; the running copy ends. */
export function restart(): Promise<null> {
  return invoke('process.restart', {});
}
