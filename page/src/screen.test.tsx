import { afterEach, expect, it } from 'vitest';
import { mount, type Mounted } from './testing/mount';

let mounted: Mounted | undefined;
afterEach(() => { mounted?.unmount(); mounted = undefined; });

it('the accent glow takes the station colour', async () => {
  const m = (mounted = await mount());
  expect(m.$('.accent-glow').style.color).toContain('rgba(59, 130, 246, 0.4)');
  await m.update(() => m.model.nextStation());
  expect(m.$('.accent-glow').style.color).toContain('rgba(16, 185, 129, 0.4)');
});
