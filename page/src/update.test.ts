import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHost } from './host';
import { recordConsole } from './testing/core-fakes';
import * as update from './update';

type Invoke = (name: string, args?: unknown) => Promise<unknown>;

/** The update client over a fresh host adapter, with or without a (fake) bridge. */
function client(invoke?: Invoke) {
  const host = createHost(invoke && { invoke });
  return {
    checkForUpdate: () => update.checkForUpdate(host),
    installUpdate: (status: update.UpdateStatus | null) => update.installUpdate(status, host),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
});

const handle = { rid: 3, currentVersion: '1.0.0', version: '1.0.1', date: null, body: null, rawJson: { version: 'v1.0.1' } };

describe('without the host', () => {
  it('checks nothing and installs nothing', async () => {
    const c = client();
    expect(await c.checkForUpdate()).toBeNull();
    expect(await c.installUpdate({ available: true, version: '1.0.1', _update: handle })).toBe(false);
  });
});

describe('with the host', () => {
  it('turns the updater answer into an UpdateStatus', async () => {
    const answers = [handle, null];
    const invoke = vi.fn(async () => answers.shift());
    const c = client(invoke);
    expect(await c.checkForUpdate()).toEqual({ available: true, version: '1.0.1', _update: handle });
    expect(await c.checkForUpdate()).toEqual({ available: false });
    expect(invoke.mock.calls).toEqual([['updater.check', {}], ['updater.check', {}]]);
  });

  it('writes a failed check to the console and answers null', async () => {
    const log = recordConsole();
    const c = client(async () => {
      throw 'Could not fetch a valid release JSON from the remote';
    });
    expect(await c.checkForUpdate()).toBeNull();
    expect(log.lines).toEqual([
      { level: 'warn', text: 'Update check nije uspeo:', values: ['Could not fetch a valid release JSON from the remote'] },
    ]);
  });

  it('installs by the handle and stays pending while the host ends the program; a host that answers is asked to restart', async () => {
    // The host answers the install only when it did not end the program: here, when the test says.
    let installed: (value: null) => void = () => {};
    const invoke = vi.fn((name: string) => (name === 'updater.downloadAndInstall'
      ? new Promise<null>((resolve) => { installed = resolve; })
      : Promise.resolve(null)));
    const c = client(invoke);
    let outcome: boolean | 'pending' = 'pending';
    const install = c.installUpdate({ available: true, version: '1.0.1', _update: handle }).then((done) => { outcome = done; });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('updater.downloadAndInstall', { rid: 3 }));
    await new Promise((turn) => setTimeout(turn)); // one task: anything the page would do next has run
    expect(outcome).toBe('pending');
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['updater.downloadAndInstall']);

    installed(null);
    await install;
    expect(outcome).toBe(true);
    expect(invoke.mock.calls).toEqual([['updater.downloadAndInstall', { rid: 3 }], ['process.restart', {}]]);
  });

  it('does nothing for a status without an update, and passes install errors on without restarting', async () => {
    const invoke = vi.fn(async (name: string) => {
      if (name === 'updater.downloadAndInstall') throw 'the package signature does not match its content';
      return null;
    });
    const c = client(invoke);
    expect(await c.installUpdate({ available: false })).toBe(false);
    expect(await c.installUpdate(null)).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
    await expect(c.installUpdate({ available: true, version: '1.0.1', _update: handle })).rejects.toBe(
      'the package signature does not match its content');
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['updater.downloadAndInstall']);
  });
});
