import { afterEach, expect, it } from 'vitest';
import { createFakeModel } from '../testing/fake-model';
import { mount, type Mounted } from '../testing/mount';
import { createViewState } from '../view-state';

let m: Mounted;
afterEach(() => m?.unmount());

const openHistory = async (history = createFakeModel().history.value) => {
  const view = createViewState();
  view.historyOpen.value = true;
  m = await mount(createFakeModel({ history }), view);
};

it('an empty history shows the empty state', async () => {
  await openHistory([]);
  expect(m.$('.panel-title').textContent).toBe('Prošle Pesme');
  expect(m.$('.history-empty').textContent).toBe('Nema prošlih pesamaProšle pesme će se pojaviti ovde');
  expect(m.root.querySelector('.history-card')).toBeNull();
});

it('lists entries newest first, with cover or note box, and a time line only when there is a time', async () => {
  await openHistory([
    { song: 'Druga', artist: 'Bend', cover: 'http://127.0.0.1:1/c.jpg', time: '09:05' },
    { song: 'Prva', artist: 'Pevač', cover: '', time: '' },
  ]);
  const cards = m.$$('.history-card');
  expect(cards.map((c) => c.querySelector('.history-song')!.textContent)).toEqual(['Druga', 'Prva']);
  const img = cards[0].querySelector('img')!;
  expect([img.getAttribute('src'), img.alt]).toEqual(['http://127.0.0.1:1/c.jpg', 'Bend']);
  expect(cards[0].querySelector('.history-time')!.textContent).toBe('09:05');
  expect(cards[1].querySelector('img')).toBeNull();
  expect(cards[1].querySelector('.history-cover-box svg')).not.toBeNull();
  expect(cards[1].querySelector('.history-artist')!.textContent).toBe('Pevač');
  expect(cards[1].querySelector('.history-time')).toBeNull();

  // A new song goes on top; the cards already shown stay in place.
  await m.update(() => { m.model.history.value = [{ song: 'Treća', artist: 'X', cover: '', time: '09:09' }, ...m.model.history.value]; });
  const after = m.$$('.history-card');
  expect(after.map((c) => c.querySelector('.history-song')!.textContent)).toEqual(['Treća', 'Druga', 'Prva']);
  expect(after[1]).toBe(cards[0]);
});
