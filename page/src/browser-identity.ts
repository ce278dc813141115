// The installation identity of a page without the host: an id kept in the page's storage, made on
// the first run. Loaded on first use, and only in a browser.
import type { InstallationIdentity } from './types';

const STORAGE_KEY = 'installationId';

/** The stored id (an empty stored text counts as absent), else a new one, stored. Throws when the storage fails. */
export function browserIdentity(): InstallationIdentity {
  const stored = localStorage.getItem(STORAGE_KEY);
  if (stored) return { installationId: stored, firstRun: false };
  const installationId = newInstallationId();
  localStorage.setItem(STORAGE_KEY, installationId);
  return { installationId, firstRun: true };
}

/** A random version-4 UUID when the browser has a cryptographic random source, else time and Math.random. */
export function newInstallationId(): string {
  const c: Crypto | undefined = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  if (c && typeof c.getRandomValues === 'function') {
    const b = c.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }
  return `${Date.now()}-${Math.random()}`;
}
