// The shell's updater facility: check the configured update endpoint, then download, verify and
// install what it offered. The handle is opaque to the page and goes back as it came.
import type { Invoke, UpdateHandle } from './core';

export type { UpdateHandle };

export const updaterFacility = (invoke: Invoke) => ({
  /** The offered update, or null when there is none. Rejects with the updater's error text. */
  check: () => invoke('updater.check', {}),
  /**
   * Has the update downloaded, verified and installed. The host ends the program to run the
   * installer, so on success the answer never comes; a failure rejects with the updater's text.
   */
  downloadAndInstall: (update: UpdateHandle) => invoke('updater.downloadAndInstall', { rid: update.rid }),
});

export type UpdaterFacility = ReturnType<typeof updaterFacility>;
