// The shell's updater facility: check the configured update endpoint, then download, verify and
// install what it offered. The handle is opaque to the page and goes back as it came.
import { invoke, type UpdateHandle } from './core';

export type { UpdateHandle };

/** The offered update, or null when there is none. Rejects with the updater's error text. */
export function check(): Promise<UpdateHandle | null> {
  return invoke('updater.check', {});
}

export function downloadAndInstall(update: UpdateHandle): Promise<null> {
  return invoke('updater.downloadAndInstall', { rid: update.rid });
}
