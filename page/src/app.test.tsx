import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it, vi } from 'vitest';
import { App } from './app';
import * as later from './later';
import { loadEngagementViews } from './screen';
import { globalScheduler, recordConsole } from './testing/core-fakes';
import { memoryStorage } from './testing/engagement-fakes';
import { createFakeModel } from './testing/fake-model';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it('the engagement timers count from the mount while the features\' module takes a second to load', async () => {
  recordConsole();
  vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('no network in tests'); }));
  await loadEngagementViews();
  vi.useFakeTimers();
  const model = Object.assign(createFakeModel(), { start: vi.fn() });
  const check = vi.fn(async () => null);
  const loadLater = () => new Promise<Pick<typeof later, 'startLater'>>((resolve) => {
    setTimeout(() => resolve({
      startLater: (m, options) => later.startLater(m, {
        ...options,
        engagement: { fetchBanners: async () => null, sendContactEmail: async () => false, storage: () => memoryStorage() },
        updatePrompt: { check },
        mediaSession: { mediaSession: undefined, report: async () => {}, onHostRequest: () => () => {} },
      }),
    }), 1000);
  });
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  await act(() => { render(<App model={model} scheduler={globalScheduler} loadLater={loadLater} />, root); });
  const at = async (ms: number) => { await act(async () => { await vi.advanceTimersByTimeAsync(ms); }); };
  const popups = () => root.querySelectorAll('.contact-layer').length;

  await at(1499);
  expect([model.start.mock.calls.length, popups()]).toEqual([1, 0]);
  await at(1);
  expect(popups()).toBe(1);
  await at(3499);
  expect(check).not.toHaveBeenCalled();
  await at(1);
  expect(check).toHaveBeenCalledTimes(1);
  await act(() => { render(null, root); });
});
