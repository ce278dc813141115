// The page's update client: asks the host's updater whether a newer version is offered, and has
// it downloaded, installed and the program restarted. The updater and process bridge modules are
// loaded only when these first run; without the host both do nothing.
import { hasHostBridge, loadProcessBridge, loadUpdaterBridge } from './host';
import type { UpdateHandle } from './bridge/core';

/** What checkForUpdate answers. `version` and `_update` are present only when `available`. */
export interface UpdateStatus {
  available: boolean;
  version?: string;
  /** The updater's handle of the offered update; opaque, passed back to installUpdate. */
  _update?: UpdateHandle;
}

/**
 * The offered update, `{ available: false }` when there is none, or null without the host or
 * when the check failed (written to the console as "Update check nije uspeo:" with the error).
 */
export async function checkForUpdate(): Promise<UpdateStatus | null> {
  if (!hasHostBridge) return null;
  try {
    const updater = await loadUpdaterBridge();
    const update = await updater.check();
    if (!update) return { available: false };
    return { available: true, version: update.version, _update: update };
  } catch (error) {
    console.warn('Update check nije uspeo:', error);
    return null;
  }
}

/**
 * Downloads and installs the update, then restarts the program; true once the restart was asked
 * for. False at once without the host or without an offered update. Errors pass to the caller.
 */
export async function installUpdate(status: UpdateStatus | null | undefined): Promise<boolean> {
  if (!hasHostBridge || !status?._update) return false;
  const updater = await loadUpdaterBridge();
  await updater.downloadAndInstall(status._update);
  const processBridge = await loadProcessBridge();
  await processBridge.restart();
  return true;
}
