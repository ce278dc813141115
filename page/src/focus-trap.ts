// Dialogs and the keyboard's focus: an open dialog (a side panel, the contact popup) takes the
// focus, keeps Tab and Shift+Tab going round its own controls, and when it goes gives the focus
// back to the control that had it before. Dialogs may lie over one another; only the topmost one
// holds the focus, and the one below takes over again when it closes. The open dialogs are kept
// here, the topmost last, for the screen's keys (keys.ts): Escape closes the topmost one.
import { useLayoutEffect, useRef } from 'preact/hooks';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The controls of `container` that Tab reaches, in document order. */
export function tabStops(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && !el.closest('[inert], [hidden]'));
}

export interface Dialog {
  container: HTMLElement;
  /** Closes the dialog the way its own close control does. */
  close(): void;
}

const open: Dialog[] = [];

/** The dialog on top, if any is open. */
export const topDialog = (): Dialog | undefined => open[open.length - 1];

/**
 * Makes `container` an open dialog until the returned release is called: the focus moves to
 * `initial`, else to its first control, else to the container itself, and stays inside while the
 * dialog is the topmost one. Release gives the focus back to the element that had it when the
 * dialog opened, if that is still in the document and the focus has not been put somewhere else
 * outside the dialog meanwhile.
 */
export function trapFocus(container: HTMLElement, close: () => void, initial?: HTMLElement | null): () => void {
  const doc = container.ownerDocument;
  const opener = doc.activeElement as HTMLElement | null;
  const dialog: Dialog = { container, close };
  open.push(dialog);
  const onTop = () => topDialog() === dialog;
  const enter = () => {
    const target = initial?.isConnected ? initial : tabStops(container)[0];
    if (target) target.focus();
    else container.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || event.defaultPrevented || !onTop()) return;
    const stops = tabStops(container);
    const at = stops.indexOf(doc.activeElement as HTMLElement);
    const wrapTo = event.shiftKey
      ? (at <= 0 ? stops[stops.length - 1] : null)
      : (at === -1 || at === stops.length - 1 ? stops[0] : null);
    if (!stops.length || wrapTo) {
      event.preventDefault();
      wrapTo?.focus();
    }
  };
  const onFocusIn = (event: FocusEvent) => {
    if (onTop() && !container.contains(event.target as Node)) enter();
  };
  // A dialog can hold the focus itself, so that a press on its background keeps the focus inside.
  if (!container.hasAttribute('tabindex')) container.tabIndex = -1;
  doc.addEventListener('keydown', onKeyDown);
  doc.addEventListener('focusin', onFocusIn);
  enter();
  return () => {
    doc.removeEventListener('keydown', onKeyDown);
    doc.removeEventListener('focusin', onFocusIn);
    open.splice(open.indexOf(dialog), 1);
    const active = doc.activeElement;
    const focusStayed = !active || active === doc.body || container.contains(active);
    if (opener?.isConnected && opener !== doc.body && focusStayed) opener.focus({ preventScroll: true });
  };
}

/**
 * Makes the element of `ref` an open dialog for as long as the calling component is mounted;
 * `close` is what Escape does to it, `initial` a selector of the control that takes the focus first.
 */
export function useFocusTrap(ref: { readonly current: HTMLElement | null }, close: () => void, initial?: string) {
  const latest = useRef(close);
  latest.current = close;
  useLayoutEffect(() => {
    const container = ref.current!;
    return trapFocus(container, () => latest.current(), initial ? container.querySelector<HTMLElement>(initial) : null);
  }, []);
}
