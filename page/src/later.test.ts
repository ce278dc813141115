import { expect, it, vi } from 'vitest';
import { startLater } from './later';
import { globalScheduler } from './testing/core-fakes';
import { memoryStorage } from './testing/engagement-fakes';
import { createFakeModel } from './testing/fake-model';

it('the screen\'s keys live from the start of the later features to their stop', () => {
  const model = createFakeModel();
  const started = startLater(model, {
    mountedAt: 0,
    scheduler: globalScheduler,
    engagement: { fetchBanners: async () => null, sendContactEmail: async () => false, storage: () => memoryStorage({ emailProvided: 'true' }) },
    updatePrompt: { check: vi.fn(async () => null) },
    mediaSession: { mediaSession: undefined, report: async () => {}, onHostRequest: () => () => {} },
  });
  const space = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true }));
  space();
  space();
  started.stop();
  started.engagement.dispose();
  space();
  expect(model.calls).toEqual(['setPlaying:true', 'setPlaying:false']);
});
