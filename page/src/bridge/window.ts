// The shell's window facility, for the window the page runs in.
import { invoke } from './core';

export function minimize(): Promise<null> {
  return invoke('window.minimize', {});
}

export function close(): Promise<null> {
  return invoke('window.close', {});
}
