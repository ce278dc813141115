import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { globalScheduler, recordConsole, settle } from './testing/core-fakes';
import { startUpdatePrompt } from './update-prompt';
import type { UpdateStatus } from './update';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const offered: UpdateStatus = { available: true, version: '4.7', _update: { rid: 1, currentVersion: '1.0.0', version: '4.7' } };

function prompt(check: () => Promise<UpdateStatus | null>, answer: boolean, install = vi.fn(async () => true)) {
  const confirm = vi.fn(() => answer);
  const checkSpy = vi.fn(check);
  const stop = startUpdatePrompt({ scheduler: globalScheduler, check: checkSpy, install, confirm });
  return { confirm, check: checkSpy, install, stop };
}

it('asks 5000 ms after mount, once, with the offered version, and installs the same status when the user agrees', async () => {
  const p = prompt(async () => offered, true);
  await vi.advanceTimersByTimeAsync(4999);
  expect(p.check).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  await settle();
  expect(p.confirm.mock.calls).toEqual([['Dostupna je nova verzija (4.7). Želite li da ažurirate sada?']]);
  expect(p.install.mock.calls).toEqual([[offered]]);
  await vi.advanceTimersByTimeAsync(60_000);
  expect(p.check).toHaveBeenCalledTimes(1);
});

it.each([
  ['no update', { available: false }],
  ['no host or a failed check', null],
])('shows nothing when there is %s', async (_, status) => {
  const p = prompt(async () => status, true);
  await vi.advanceTimersByTimeAsync(5000);
  await settle();
  expect(p.confirm).not.toHaveBeenCalled();
  expect(p.install).not.toHaveBeenCalled();
});

it('does nothing more when the user declines', async () => {
  const p = prompt(async () => offered, false);
  await vi.advanceTimersByTimeAsync(5000);
  await settle();
  expect(p.confirm).toHaveBeenCalledTimes(1);
  expect(p.install).not.toHaveBeenCalled();
});

it('writes an installation error to the console as "Auto-update greška:"', async () => {
  const log = recordConsole();
  const p = prompt(async () => offered, true, vi.fn(async () => {
    throw 'Download request failed with status: 404 Not Found';
  }));
  await vi.advanceTimersByTimeAsync(5000);
  await settle();
  expect(p.install).toHaveBeenCalledTimes(1);
  expect(log.lines).toEqual([{ level: 'error', text: 'Auto-update greška:', values: ['Download request failed with status: 404 Not Found'] }]);
});

it('never fires once the page has gone', async () => {
  const p = prompt(async () => offered, true);
  p.stop();
  await vi.advanceTimersByTimeAsync(10_000);
  expect(p.check).not.toHaveBeenCalled();
});

