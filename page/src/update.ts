// The page's update client: asks the host's updater whether a newer version is offered, and has
// it downloaded and installed. The updater and process bridge modules are loaded only when these
// first run; without the host both do nothing. Both take the host adapter, the page's by default.
import type { UpdateHandle } from './bridge/core';
import { pageHost, type Host } from './host';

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
export async function checkForUpdate(host: Host = pageHost): Promise<UpdateStatus | null> {
  if (!host.hasBridge) return null;
  try {
    const updater = await host.loadUpdater();
    const update = await updater.check();
    if (!update) return { available: false };
    return { available: true, version: update.version, _update: update };
  } catch (error) {
    console.warn('Update check nije uspeo:', error);
    return null;
  }
}

/**
 * Has the host download, verify and install the update. On success the host starts the installer
 * (which starts the new version) and then ends the program, so the returned promise never settles: the
 * page goes on as it was, the player playing, until the process ends. Only where the host's
 * install answered without ending the program does this ask the host for a restart, then resolve
 * true. False at once without the host or without an offered update; the updater's (an installer
 * that could not be started included, the program then running on) and the restart's error texts
 * reject.
 */
export async function installUpdate(status: UpdateStatus | null | undefined, host: Host = pageHost): Promise<boolean> {
  if (!host.hasBridge || !status?._update) return false;
  const updater = await host.loadUpdater();
  await updater.downloadAndInstall(status._update);
  const processBridge = await host.loadProcess();
  await processBridge.restart();
  return true;
}
