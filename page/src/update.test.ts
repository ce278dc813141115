import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordConsole } from './testing/core-fakes';

type UpdateModule = typeof import('./update');

/** A fresh update client over a fresh host adapter, with or without a (fake) bridge. */
async function loadClient(invoke?: (name: string, args?: unknown) => Promise<unknown>): Promise<UpdateModule> {
  vi.resetModules();
  if (invoke) window.__TUNORA_IPC__ = { invoke };
  else delete window.__TUNORA_IPC__;
  return import('./update');
}

afterEach(() => {
  delete window.__TUNORA_IPC__;
  vi.restoreAllMocks();
});

const handle = { rid: 3, currentVersion: '1.0.0', version: '1.0.1', date: null, body: null, rawJson: { version: 'v1.0.1' } };

describe('without the host', () => {
  it('checks nothing and installs nothing', async () => {
    const client = await loadClient();
    expect(await client.checkForUpdate()).toBeNull();
    expect(await client.installUpdate({ available: true, version: '1.0.1', _update: handle })).toBe(false);
  });
});

describe('with the host', () => {
  it('turns the updater answer into an UpdateStatus', async () => {
    const answers = [handle, null];
    const invoke = vi.fn(async () => answers.shift());
    const client = await loadClient(invoke);
    expect(await client.checkForUpdate()).toEqual({ available: true, version: '1.0.1', _update: handle });
    expect(await client.checkForUpdate()).toEqual({ available: false });
    expect(invoke.mock.calls).toEqual([['updater.check', {}], ['updater.check', {}]]);
  });

  it('writes a failed check to the console and answers null', async () => {
    const log = recordConsole();
    const client = await loadClient(async () => {
      throw 'Could not fetch a valid release JSON from the remote';
    });
    expect(await client.checkForUpdate()).toBeNull();
    expect(log.lines).toEqual([
      { level: 'warn', text: 'Update check nije uspeo:', values: ['Could not fetch a valid release JSON from the remote'] },
    ]);
  });

  it('installs by the handle, then asks for the restart', async () => {
    const invoke = vi.fn(async () => null);
    const client = await loadClient(invoke);
    expect(await client.installUpdate({ available: true, version: '1.0.1', _update: handle })).toBe(true);
    expect(invoke.mock.calls).toEqual([['updater.downloadAndInstall', { rid: 3 }], ['process.restart', {}]]);
  });

  it('does nothing for a status without an update, and passes install errors on without restarting', async () => {
    const invoke = vi.fn(async (name: string) => {
      if (name === 'updater.downloadAndInstall') throw 'the package signature does not match its content';
      return null;
    });
    const client = await loadClient(invoke);
    expect(await client.installUpdate({ available: false })).toBe(false);
    expect(await client.installUpdate(null)).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
    await expect(client.installUpdate({ available: true, version: '1.0.1', _update: handle })).rejects.toBe(
      'the package signature does not match its content');
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['updater.downloadAndInstall']);
  });
});
