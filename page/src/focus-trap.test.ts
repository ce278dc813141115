import { afterEach, describe, expect, it, vi } from 'vitest';
import { tabStops, topDialog, trapFocus } from './focus-trap';

/** A page with an opener outside and a dialog of the given inner HTML. */
function page(dialogHtml: string) {
  document.body.innerHTML = `<button id="opener">open</button><button id="outside">other</button><div id="dialog">${dialogHtml}</div>`;
  const $ = (id: string) => document.getElementById(id)!;
  $('opener').focus();
  return { $, dialog: $('dialog') };
}

function press(key: string, shiftKey = false) {
  const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

const releases: (() => void)[] = [];
const trap = (...args: Parameters<typeof trapFocus>) => {
  const release = trapFocus(...args);
  releases.push(release);
  return release;
};
afterEach(() => {
  while (releases.length) releases.pop()!();
  document.body.innerHTML = '';
});

const THREE = '<button id="a">a</button><input id="b"><button id="c" disabled>c</button><a id="d" href="#">d</a><span tabindex="-1" id="e">e</span>';

describe('trapFocus', () => {
  it('counts as tab stops only the enabled controls a Tab reaches', () => {
    const { dialog } = page(`${THREE}<div hidden><button>hidden</button></div><span tabindex="0" id="f">f</span>`);
    expect(tabStops(dialog).map((el) => el.id)).toEqual(['a', 'b', 'd', 'f']);
  });

  it.each([
    ['the control asked for', THREE, 'b', 'b'],
    ['else the first control', THREE, null, 'a'],
    ['else the dialog itself', '<p>nothing to press</p>', null, 'dialog'],
  ])('on opening the focus goes to %s', (_, html, initial, focused) => {
    const { $, dialog } = page(html);
    trap(dialog, () => {}, initial ? $(initial) : null);
    expect(document.activeElement?.id).toBe(focused);
  });

  it.each([
    ['Tab on the last control goes round to the first', 'd', false, 'a', true],
    ['Shift+Tab on the first goes round to the last', 'a', true, 'd', true],
    ['Tab in the middle is left to the web view', 'a', false, 'a', false],
    ['Shift+Tab in the middle is left to the web view', 'd', true, 'd', false],
  ])('%s', (_, from, shift, to, prevented) => {
    const { $, dialog } = page(THREE);
    trap(dialog, () => {});
    $(from).focus();
    const event = press('Tab', shift);
    expect([document.activeElement?.id, event.defaultPrevented]).toEqual([to, prevented]);
  });

  it('takes the focus back when it moves outside, and gives it to the opener on release', () => {
    const { $, dialog } = page(THREE);
    const release = trap(dialog, () => {}, $('b'));
    $('outside').focus();
    expect(document.activeElement?.id).toBe('b');
    release();
    expect(document.activeElement?.id).toBe('opener');
    $('outside').focus();
    expect(document.activeElement?.id).toBe('outside');
  });

  it('gives the focus back when the dialog has left the document first', () => {
    const { dialog } = page(THREE);
    const release = trap(dialog, () => {});
    dialog.remove();
    release();
    expect(document.activeElement?.id).toBe('opener');
  });

  it('a dialog closing under another one leaves the focus in the one on top, without a detour', () => {
    const { $, dialog } = page(THREE);
    const releaseUnder = trap(dialog, () => {});
    const openerFocus = vi.spyOn($('opener'), 'focus');
    const over = Object.assign(document.createElement('div'), { innerHTML: '<button id="x">x</button>' });
    document.body.append(over);
    trap(over, () => {});
    releases.splice(releases.indexOf(releaseUnder), 1);
    releaseUnder();
    expect(document.activeElement?.id).toBe('x');
    expect(openerFocus).not.toHaveBeenCalled();
  });

  it('with two dialogs only the top one holds the focus; closing it hands over to the one below', () => {
    const { $, dialog } = page(THREE);
    const close = [vi.fn(), vi.fn()];
    trap(dialog, close[0]);
    const over = Object.assign(document.createElement('div'), { innerHTML: '<button id="x">x</button><button id="y">y</button>' });
    document.body.append(over);
    $('d').focus();
    const releaseOver = trap(over, close[1]);
    expect(document.activeElement?.id).toBe('x');
    $('a').focus();
    expect(document.activeElement?.id).toBe('x');
    $('y').focus();
    press('Tab');
    expect(document.activeElement?.id).toBe('x');
    topDialog()!.close();
    expect(close.map((fn) => fn.mock.calls.length)).toEqual([0, 1]);

    releases.splice(releases.indexOf(releaseOver), 1);
    releaseOver();
    expect(document.activeElement?.id).toBe('d');
    expect(topDialog()?.container).toBe(dialog);
    $('d').focus();
    press('Tab');
    expect(document.activeElement?.id).toBe('a');
  });
});
