import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { globalScheduler, settle } from '../testing/core-fakes';
import { brokenStorage, deferred, memoryStorage } from '../testing/engagement-fakes';
import { createContactPrompt, type PageStorage } from './contact';

function prompt(storage: () => PageStorage, send: (email: string) => Promise<boolean> = async () => true) {
  const sendContactEmail = vi.fn(send);
  return { p: createContactPrompt({ scheduler: globalScheduler, storage, sendContactEmail }), sendContactEmail };
}

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); });

describe('contact prompt', () => {
  it.each([
    ['absent', memoryStorage(), true],
    ['"false"', memoryStorage({ emailProvided: 'false' }), true],
    ['"TRUE"', memoryStorage({ emailProvided: 'TRUE' }), true],
    ['unreadable', null, true],
    ['"true"', memoryStorage({ emailProvided: 'true' }), false],
  ])('with "emailProvided" %s it opens 1500 ms after start: %s', (_, storage, opens) => {
    const { p } = prompt(storage ? () => storage : brokenStorage);
    p.start();
    vi.advanceTimersByTime(1499);
    expect(p.open.value).toBe(false);
    vi.advanceTimersByTime(1);
    expect(p.open.value).toBe(opens);
  });

  it.each([
    [0, 1500],
    [1200, 300],
    [1500, 0],
    [4000, 0],
  ])('started %d ms after the mount it counts from, it opens %d ms later', (late, wait) => {
    const since = Date.now();
    vi.advanceTimersByTime(late);
    const p = createContactPrompt({ scheduler: globalScheduler, storage: () => memoryStorage(), sendContactEmail: async () => true, since });
    p.start();
    if (wait > 0) {
      vi.advanceTimersByTime(wait - 1);
      expect(p.open.value).toBe(false);
    }
    vi.advanceTimersByTime(Math.min(wait, 1));
    expect(p.open.value).toBe(true);
  });

  it('opens once per run: closed, it stays closed', () => {
    const { p } = prompt(() => memoryStorage());
    p.start();
    vi.advanceTimersByTime(1500);
    p.close();
    vi.advanceTimersByTime(600_000);
    expect(p.open.value).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each(['', ' \t ', 'ana.primer.rs'])('sends nothing for %j and stays open', async (typed) => {
    const storage = memoryStorage();
    const { p, sendContactEmail } = prompt(() => storage);
    p.start();
    vi.advanceTimersByTime(1500);
    p.email.value = typed;
    await p.save();
    expect(sendContactEmail).not.toHaveBeenCalled();
    expect(p.open.value).toBe(true);
    expect(p.email.value).toBe(typed);
  });

  it('sends the trimmed address; success stores "true" and closes, with the saving flag on meanwhile', async () => {
    const storage = memoryStorage();
    const answer = deferred<boolean>();
    const { p, sendContactEmail } = prompt(() => storage, () => answer.promise);
    p.start();
    vi.advanceTimersByTime(1500);
    p.email.value = '  ana@primer.rs \t';
    const saving = p.save();
    expect(sendContactEmail).toHaveBeenCalledWith('ana@primer.rs');
    expect(p.saving.value).toBe(true);
    answer.resolve(true);
    await saving;
    expect(p.saving.value).toBe(false);
    expect(p.open.value).toBe(false);
    expect(storage.items).toEqual({ emailProvided: 'true' });
  });

  it('a refusal stays open and silent, storing nothing; a storage failure after success still closes', async () => {
    const storage = memoryStorage();
    const refused = prompt(() => storage, async () => false);
    refused.p.start();
    vi.advanceTimersByTime(1500);
    refused.p.email.value = 'ana@primer.rs';
    await refused.p.save();
    expect([refused.p.open.value, refused.p.saving.value, refused.p.email.value]).toEqual([true, false, 'ana@primer.rs']);
    expect(storage.items).toEqual({});

    const unwritable = prompt(() => ({ getItem: () => null, setItem: () => { throw new Error('full'); } }));
    unwritable.p.start();
    vi.advanceTimersByTime(1500);
    unwritable.p.email.value = 'ana@primer.rs';
    await unwritable.p.save();
    await settle();
    expect(unwritable.p.open.value).toBe(false);
  });
});
