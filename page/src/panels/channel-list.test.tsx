import { afterEach, describe, expect, it } from 'vitest';
import type { Station } from '../types';
import { createFakeModel } from '../testing/fake-model';
import { click, colour, mount, type, type Mounted } from '../testing/mount';
import { createViewState } from '../view-state';
import { distinctValues, filterStations } from './filter';

const st = (id: number, name: string, more: Partial<Station> = {}): Station => ({ id, name, streamUrl: `http://127.0.0.1/${id}`, ...more });

const directory: Station[] = [
  st(1, 'Čarobni Radio', { country: 'Srbija', genre: 'Pop' }),
  st(2, 'ĆIRILICA FM', { country: 'Hrvatska', genre: 'Rock' }),
  st(3, 'Žuti talas', { country: 'Srbija', genre: 'Rock', featured: true }),
  st(4, 'Šumadija radio', { country: '', genre: 'Narodna' }),
  st(5, 'Đurđevdan', { country: 'srbija', genre: 'Pop', logo: 'http://127.0.0.1:1/d.png' }),
  st(6, 'Radio Beograd', { genre: 'Pop' }),
];

describe('filter rules', () => {
  const names = (search: string, country = '', genre = '') =>
    filterStations(directory, search, country, genre).map((s) => s.name);

  it.each([
    ['čarobni', ['Čarobni Radio']],
    ['ČAROBNI', ['Čarobni Radio']],
    ['ćirilica', ['ĆIRILICA FM']],
    ['ŽUTI', ['Žuti talas']],
    ['šumadija', ['Šumadija radio']],
    ['ĐURĐ', ['Đurđevdan']],
    ['radio', ['Čarobni Radio', 'Šumadija radio', 'Radio Beograd']],
    ['radio ', ['Radio Beograd']],
    [' radio', ['Čarobni Radio', 'Šumadija radio']],
    ['', directory.map((s) => s.name)],
  ])('search %j lists %j', (search, expected) => {
    expect(names(search)).toEqual(expected);
  });

  it('country and genre filters apply together with the search, exactly', () => {
    expect(names('', 'Srbija', 'Rock')).toEqual(['Žuti talas']);
    expect(names('', 'Srbija', '')).toEqual(['Čarobni Radio', 'Žuti talas']);
    expect(names('', 'srbija', 'Pop')).toEqual(['Đurđevdan']);
    expect(names('radio', '', 'Pop')).toEqual(['Čarobni Radio', 'Radio Beograd']);
    expect(names('', 'Nema', '')).toEqual([]);
  });

  it('options are the distinct non-empty values in order of first appearance', () => {
    expect(distinctValues(directory, 'country')).toEqual(['Srbija', 'Hrvatska', 'srbija']);
    expect(distinctValues(directory, 'genre')).toEqual(['Pop', 'Rock', 'Narodna']);
    expect(distinctValues([st(1, 'a'), st(2, 'b')], 'country')).toEqual([]);
  });
});

describe('channel list panel', () => {
  let m: Mounted;
  afterEach(() => m?.unmount());

  const openList = async (current = directory[2], playing = false) => {
    const view = createViewState();
    view.channelListOpen.value = true;
    m = await mount(createFakeModel({ stations: directory, current, playing }), view);
  };
  const rows = () => m.$$('.station-row-button');
  const rowNames = () => rows().map((r) => r.querySelector('.station-row-name-text')!.textContent);

  it('shows the header, the search field and both selects with their options', async () => {
    await openList();
    expect(m.$('.panel-title').textContent).toBe('Popis Kanala');
    expect(m.$<HTMLInputElement>('.search-input').placeholder).toBe('Pretraži kanale...');
    const options = (css: string) => m.$$<HTMLOptionElement>(`${css} option`).map((o) => [o.value, o.textContent]);
    expect(options('.country-select')).toEqual([['', 'Sve države'], ['Srbija', 'Srbija'], ['Hrvatska', 'Hrvatska'], ['srbija', 'srbija']]);
    expect(options('.genre-select')).toEqual([['', 'Sve kategorije'], ['Pop', 'Pop'], ['Rock', 'Rock'], ['Narodna', 'Narodna']]);
  });

  it('rows take the current, featured or plain look; a current featured row keeps star and badge', async () => {
    await openList(directory[2]);
    const [first, , featuredCurrent] = rows();
    expect(featuredCurrent.className).toContain('is-current');
    expect(featuredCurrent.querySelector('.station-star')).not.toBeNull();
    expect(featuredCurrent.querySelector('.featured-badge')!.textContent).toBe('★ IZDVOJENO');
    expect(colour(featuredCurrent.querySelector('.station-badge')!, 'background-color')).toBe('#3b82f6');
    expect(first.className).toContain('is-other');
    expect(first.querySelector('.station-star')).toBeNull();

    await m.update(() => { m.model.currentStation.value = directory[0]; });
    const [current, , featured] = rows();
    expect(current.className).toContain('is-current');
    expect(featured.className).toContain('is-featured');
    expect(colour(featured.querySelector('.station-badge')!, 'box-shadow')).toContain('#fcd34d');
    expect(featured.querySelector('.station-row-genre')!.textContent).toBe('Rock');
  });

  it('badge boxes show the logo or the position among the listed rows', async () => {
    await openList();
    const badges = () => rows().map((r) => r.querySelector('img')?.getAttribute('src') ?? r.querySelector('.station-badge')!.textContent);
    expect(badges()).toEqual(['1', '2', '3', '4', 'http://127.0.0.1:1/d.png', '6']);
    await type(m.$('.search-input'), 'radio');
    expect(badges()).toEqual(['1', '2', '3']);
    // A logo that fails to load leaves the box empty.
    await type(m.$('.search-input'), 'đ');
    await m.update(() => { m.$('.station-badge img').dispatchEvent(new Event('error')); });
    expect(m.root.querySelector('.station-badge img')).toBeNull();
    expect(m.$('.station-badge').textContent).toBe('');
  });

  it('search and selects filter at once and keep their values across closing', async () => {
    await openList();
    await type(m.$('.search-input'), 'RADIO');
    expect(rowNames()).toEqual(['Čarobni Radio', 'Šumadija radio', 'Radio Beograd']);
    await type(m.$('.genre-select'), 'Pop', 'change');
    expect(rowNames()).toEqual(['Čarobni Radio', 'Radio Beograd']);
    await type(m.$('.country-select'), 'Srbija', 'change');
    expect(rowNames()).toEqual(['Čarobni Radio']);

    await click(m.$('.panel-close'));
    expect(m.root.querySelector('.channel-panel')).toBeNull();
    await click(m.$('.menu-button'));
    expect(m.$<HTMLInputElement>('.search-input').value).toBe('RADIO');
    expect(m.$<HTMLSelectElement>('.country-select').value).toBe('Srbija');
    expect(rowNames()).toEqual(['Čarobni Radio']);
    await type(m.$('.country-select'), '', 'change');
    await type(m.$('.genre-select'), '', 'change');
    expect(rowNames()).toEqual(['Čarobni Radio', 'Šumadija radio', 'Radio Beograd']);
  });

  it('follows a refresh of the station list while open', async () => {
    await openList();
    await m.update(() => { m.model.stations.value = [...directory, st(7, 'Novi', { country: 'BiH' })]; });
    expect(rowNames().at(-1)).toBe('Novi');
    expect(m.$$('.country-select option').at(-1)!.textContent).toBe('BiH');
  });

  it('picking a row selects it, plays and closes the panel in one step', async () => {
    await openList(directory[0]);
    await click(rows()[3]);
    expect(m.model.calls).toEqual(['selectStation:4', 'setPlaying:true']);
    expect(m.view.channelListOpen.value).toBe(false);
    expect(m.root.querySelector('.channel-panel')).toBeNull();
    expect(m.$('.card').classList.contains('is-playing')).toBe(true);
    expect(m.$('.station-name-text').textContent).toBe('Šumadija radio');
  });

  it('picking the current station closes the panel and plays it', async () => {
    await openList(directory[1], false);
    await click(rows()[1]);
    expect(m.model.calls).toEqual(['selectStation:2', 'setPlaying:true']);
    expect(m.root.querySelector('.channel-panel')).toBeNull();
  });
});
