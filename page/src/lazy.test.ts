import { effect } from '@preact/signals';
import { expect, it } from 'vitest';
import { lazyModule } from './lazy';

/** An import whose answers the test gives, one per call. */
function heldImport<M>() {
  const calls: { resolve(m: M): void; reject(e: unknown): void }[] = [];
  const load = () => new Promise<M>((resolve, reject) => { calls.push({ resolve, reject }); });
  return { calls, load };
}

it('imports once for every caller, and shows the module to readers of its signal when it arrives', async () => {
  const held = heldImport<{ name: string }>();
  const lazy = lazyModule(held.load);
  const seen: (string | undefined)[] = [];
  const stop = effect(() => { seen.push(lazy.module.value?.name); });
  const first = lazy.load();
  const second = lazy.load();
  expect(held.calls).toHaveLength(1);
  expect(second).toBe(first);
  held.calls[0].resolve({ name: 'panels' });
  expect(await first).toEqual({ name: 'panels' });
  expect(seen).toEqual([undefined, 'panels']);
  await lazy.load();
  expect(held.calls).toHaveLength(1);
  stop();
});

it('passes a failed import on to every waiting caller and imports again at the next load', async () => {
  const held = heldImport<string>();
  const lazy = lazyModule(held.load);
  const waiting = [lazy.load(), lazy.load()];
  held.calls[0].reject('chunk not found');
  for (const load of waiting) await expect(load).rejects.toBe('chunk not found');
  expect(lazy.module.value).toBeUndefined();
  const again = lazy.load();
  expect(held.calls).toHaveLength(2);
  held.calls[1].resolve('loaded');
  expect(await again).toBe('loaded');
  expect(lazy.module.value).toBe('loaded');
});
