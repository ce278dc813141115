import { afterEach, describe, expect, it, vi } from 'vitest';
import { tabStops } from './focus-trap';
import { listenKeys } from './keys';
import { settle } from './testing/core-fakes';
import { testEngagement } from './testing/engagement-fakes';
import { createFakeModel } from './testing/fake-model';
import { click, mount, type Mounted } from './testing/mount';
import { createViewState } from './view-state';

let mounted: Mounted | undefined;
let stopKeys: (() => void) | undefined;
afterEach(() => {
  stopKeys?.();
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

it('the accent glow takes the station colour', async () => {
  const m = (mounted = await mount());
  expect(m.$('.accent-glow').style.color).toContain('rgba(59, 130, 246, 0.4)');
  await m.update(() => m.model.nextStation());
  expect(m.$('.accent-glow').style.color).toContain('rgba(16, 185, 129, 0.4)');
});

describe('dialogs and keys', () => {
  /** The screen with its engagement features on fake timers and the screen's keys, as in the page. */
  async function screen() {
    vi.useFakeTimers();
    const model = createFakeModel();
    const { engagement } = testEngagement(model.banners);
    const m = (mounted = await mount(model, createViewState(), engagement));
    stopKeys = listenKeys(document, () => model.setPlaying(!model.playing.peek()));
    const press = (key: string) => m.update(() => {
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
    /** Moves the focus to a control as the keyboard would, and presses it. */
    const activate = async (css: string) => {
      m.$(css).focus();
      await click(m.$(css));
    };
    const focused = () => document.activeElement?.className;
    const dialogs = () => m.$$('[role="dialog"]').map((d) => [
      d.className, d.getAttribute('aria-modal'), document.getElementById(d.getAttribute('aria-labelledby')!)?.textContent,
    ]);
    return { m, press, activate, focused, dialogs };
  }

  it('each side panel is a named modal dialog that takes the focus and gives it back', async () => {
    const s = await screen();
    await s.activate('.menu-button');
    expect(s.dialogs()).toEqual([['side-panel side-panel-left channel-panel', 'true', 'Popis Kanala']]);
    expect(s.focused()).toBe('search-input');
    expect(['.channel-panel .panel-close', '.country-select', '.genre-select', '.search-input'].map((css) => s.m.$(css).getAttribute('aria-label')))
      .toEqual(['Zatvori', 'Država', 'Žanr', 'Pretraži kanale']);
    await s.press('Escape');
    expect([s.dialogs(), s.focused()]).toEqual([[], 'header-button menu-button']);

    await s.activate('.history-button');
    expect(s.dialogs()).toEqual([['side-panel side-panel-right history-panel', 'true', 'Prošle Pesme']]);
    expect(s.focused()).toBe('panel-close');
    // The list's area is a stop of its own, so that a long history scrolls with the keyboard.
    expect(tabStops(s.m.$('.history-panel')).map((el) => [el.className, el.getAttribute('aria-label')]))
      .toEqual([['panel-close', 'Zatvori'], ['panel-scroll history-scroll', 'Prošle pesme']]);
    await click(s.m.$('.panel-close'));
    expect([s.dialogs(), s.focused()]).toEqual([[], 'header-button history-button']);

    // A pick closes the list: back to the menu button, with the station playing.
    await s.activate('.menu-button');
    await click(s.m.$$('.station-row-button')[1]);
    expect([s.dialogs(), s.focused(), s.m.model.playing.value]).toEqual([[], 'header-button menu-button', true]);
  });

  it('the proposal panel, opened from the list, takes the focus on its first field and gives it back to the menu button', async () => {
    const s = await screen();
    await s.activate('.menu-button');
    await s.activate('.add-station-opener');
    await vi.waitFor(() => s.m.$('.submission-panel'));
    await s.m.update(() => {});
    expect(s.dialogs()).toEqual([['side-panel side-panel-right submission-panel', 'true', 'Dodaj Stanicu']]);
    expect(document.activeElement).toBe(s.m.$('#station-name'));
    await s.press('Escape');
    expect([s.dialogs(), s.focused()]).toEqual([[], 'header-button menu-button']);
  });

  it('Escape closes the contact popup over a panel first, then the panel; Space plays only on the bare card', async () => {
    const s = await screen();
    await s.activate('.menu-button');
    await s.m.update(async () => { vi.advanceTimersByTime(1500); await settle(); });
    expect(s.dialogs().map(([cls, modal, title]) => [cls, modal, title])).toEqual([
      ['side-panel side-panel-left channel-panel', 'true', 'Popis Kanala'],
      ['contact-box', 'true', 'Ostani u kontaktu'],
    ]);
    expect(s.focused()).toBe('contact-input');
    expect(s.m.$('.contact-input').getAttribute('aria-label')).toBe('E-mail adresa');
    await s.press(' ');
    expect(s.m.model.playing.value).toBe(false);

    await s.press('Escape');
    expect(s.m.$$('.contact-layer')).toHaveLength(0);
    expect(s.focused()).toBe('search-input');
    await s.press('Escape');
    expect([s.dialogs(), s.focused()]).toEqual([[], 'header-button menu-button']);

    // On a focused button Space is the button's own (the web view clicks it); on the card, play.
    await s.press(' ');
    expect(s.m.model.calls).toEqual([]);
    (document.activeElement as HTMLElement).blur();
    await s.press(' ');
    await s.press(' ');
    expect(s.m.model.calls).toEqual(['setPlaying:true', 'setPlaying:false']);
  });
});
