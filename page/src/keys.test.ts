import { afterEach, describe, expect, it, vi } from 'vitest';
import { trapFocus } from './focus-trap';
import { keyAction, listenKeys, type KeyAction } from './keys';

afterEach(() => { document.body.innerHTML = ''; });

function target(html: string | null): Element {
  if (html === null) return document.body;
  document.body.innerHTML = `<div class="card">${html}</div>`;
  return document.body.querySelector('[data-t]')!;
}

describe('keyAction', () => {
  type Case = [string, { key: string; on?: string | null; dialog?: boolean; repeat?: boolean; ctrlKey?: boolean; altKey?: boolean; prevented?: boolean }, KeyAction];
  it.each<Case>([
    ['Escape with a dialog open closes it', { key: 'Escape', dialog: true }, 'close-dialog'],
    ['Escape, even from a field', { key: 'Escape', on: '<input data-t>', dialog: true }, 'close-dialog'],
    ['Escape with nothing open does nothing', { key: 'Escape' }, null],
    ['Space with nothing focused plays or pauses', { key: ' ' }, 'toggle-play'],
    ['Space on the card\'s text', { key: ' ', on: '<h1 data-t>Pesma</h1>' }, 'toggle-play'],
    ['Space on a button is the button\'s', { key: ' ', on: '<button data-t>x</button>' }, null],
    ['Space on an icon in a button is the button\'s', { key: ' ', on: '<button><svg data-t></svg></button>' }, null],
    ['Space in a text field is text', { key: ' ', on: '<input type="text" data-t>' }, null],
    ['Space on the volume slider is the slider\'s', { key: ' ', on: '<input type="range" data-t>' }, null],
    ['Space on a select', { key: ' ', on: '<select data-t></select>' }, null],
    ['Space on a link', { key: ' ', on: '<a href="#" data-t>x</a>' }, null],
    ['Space in an editable element', { key: ' ', on: '<div contenteditable="true" data-t></div>' }, null],
    ['Space while a dialog is open', { key: ' ', dialog: true }, null],
    ['Space held down plays or pauses once', { key: ' ', repeat: true }, null],
    ['Ctrl+Space belongs to the system', { key: ' ', ctrlKey: true }, null],
    ['Alt+Escape', { key: 'Escape', altKey: true, dialog: true }, null],
    ['a key a control has already handled', { key: 'Escape', dialog: true, prevented: true }, null],
    ['Enter elsewhere does nothing', { key: 'Enter' }, null],
  ])('%s', (_, c, action) => {
    const event = {
      key: c.key,
      target: target(c.on ?? null),
      altKey: c.altKey ?? false,
      ctrlKey: c.ctrlKey ?? false,
      metaKey: false,
      repeat: c.repeat ?? false,
      defaultPrevented: c.prevented ?? false,
    };
    expect(keyAction(event, c.dialog ?? false)).toBe(action);
  });
});

describe('listenKeys', () => {
  const press = (key: string, on: Element = document.body) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    on.dispatchEvent(event);
    return event;
  };

  it('Escape closes the topmost of the open dialogs, Space plays on the card; both take the key', () => {
    document.body.innerHTML = '<button id="opener">o</button><div id="panel"><button>p</button></div><div id="popup"><input></div>';
    const toggle = vi.fn();
    const stop = listenKeys(document, toggle);
    const closed: string[] = [];
    const releases: (() => void)[] = [];
    const open = (id: string) => releases.push(trapFocus(document.getElementById(id)!, () => {
      closed.push(id);
      releases.pop()!();
    }));
    try {
      expect(press(' ').defaultPrevented).toBe(true);
      expect(toggle).toHaveBeenCalledTimes(1);
      open('panel');
      open('popup');
      expect(press(' ').defaultPrevented).toBe(false);
      press('Escape', document.activeElement!);
      expect(closed).toEqual(['popup']);
      press('Escape', document.activeElement!);
      expect(closed).toEqual(['popup', 'panel']);
      expect(press('Escape').defaultPrevented).toBe(false);
      expect(toggle).toHaveBeenCalledTimes(1);
    } finally {
      stop();
      while (releases.length) releases.pop()!();
    }
    press(' ');
    expect(toggle).toHaveBeenCalledTimes(1);
  });
});
