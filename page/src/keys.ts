// The screen's own keys, on top of what the focused control does with a key by itself:
// - Escape closes the dialog on top (the contact popup above a side panel);
// - Space on the card, where it would do nothing else, plays or pauses: never while the focus is
//   in a control (a button acts on Space by itself, a field takes it as text), nor while a dialog
//   is open.
import { topDialog, type Dialog } from './focus-trap';

export type KeyAction = 'close-dialog' | 'toggle-play' | null;

type Key = Pick<KeyboardEvent, 'key' | 'target' | 'altKey' | 'ctrlKey' | 'metaKey' | 'repeat' | 'defaultPrevented'>;

/** Elements that do something with Space themselves or take it as text. */
const CONTROL = 'a[href], button, input, select, textarea, [contenteditable]:not([contenteditable="false"])';

/** What a key pressed on the screen does, with or without a dialog open. */
export function keyAction(event: Key, dialogOpen: boolean): KeyAction {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return null;
  if (event.key === 'Escape') return dialogOpen ? 'close-dialog' : null;
  if (event.key !== ' ' || dialogOpen || event.repeat) return null;
  const target = event.target as Element | null;
  return target?.closest?.(CONTROL) ? null : 'toggle-play';
}

/** Acts on the keys pressed in `doc` until the returned function is called. */
export function listenKeys(doc: Document, togglePlay: () => void, dialogs: () => Dialog | undefined = topDialog): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const top = dialogs();
    const action = keyAction(event, top !== undefined);
    if (!action) return;
    event.preventDefault();
    if (action === 'toggle-play') togglePlay();
    else top?.close();
  };
  doc.addEventListener('keydown', onKeyDown);
  return () => doc.removeEventListener('keydown', onKeyDown);
}
