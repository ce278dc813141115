// The shell's window facility, for the window the page runs in.
import type { Invoke } from './core';

export const windowFacility = (invoke: Invoke) => ({
  minimize: () => invoke('window.minimize', {}),
  close: () => invoke('window.close', {}),
});

export type WindowFacility = ReturnType<typeof windowFacility>;
