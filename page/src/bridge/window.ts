// The shell's window facility, for the window the page runs in.
import type { BarFrame, Invoke } from './core';

export const windowFacility = (invoke: Invoke) => ({
  minimize: () => invoke('window.minimize', {}),
  close: () => invoke('window.close', {}),
  drawBars: (frame: BarFrame) => invoke('window.drawBars', frame),
});

export type WindowFacility = ReturnType<typeof windowFacility>;
