// Helpers for the view tests: mount the screen on a fake model with the real stylesheet applied,
// so computed colours and opacities can be checked.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { createFakeModel, type FakeModel } from './fake-model';
import type { Engagement } from '../engagement/engagement';
import { loadEngagementViews, loadPanels, PlayerScreen } from '../screen';
import { createViewState, type ViewState } from '../view-state';

const srcDir = join(dirname(fileURLToPath(import.meta.url)), '..');

/** The stylesheet with its @import lines inlined. */
function stylesheet(): string {
  return readFileSync(join(srcDir, 'styles.css'), 'utf8').replace(
    /@import '([^']+)';/g,
    (_, file: string) => readFileSync(join(srcDir, file), 'utf8'),
  );
}

export interface Mounted {
  model: FakeModel;
  view: ViewState;
  root: HTMLElement;
  $: <E extends Element = HTMLElement>(css: string) => E;
  $$: <E extends Element = HTMLElement>(css: string) => E[];
  /** Runs a change and lets the views render it. */
  update: (fn: () => void) => Promise<void>;
  unmount: () => void;
}

/** Mounts the screen; with an engagement its features start at mount, as in the page. */
export async function mount(model: FakeModel = createFakeModel(), view: ViewState = createViewState(), engagement?: Engagement): Promise<Mounted> {
  // The screen loads its panels and engagement views on its own; views tests want them at once.
  await Promise.all([loadPanels(), loadEngagementViews()]);
  document.head.innerHTML = `<style>${stylesheet()}</style>`;
  const root = document.createElement('div');
  root.id = 'root';
  document.body.replaceChildren(root);
  await act(() => { render(<PlayerScreen model={model} view={view} engagement={engagement} />, root); });
  const $ = <E extends Element = HTMLElement>(css: string) => {
    const el = root.querySelector<E>(css);
    if (!el) throw new Error(`no element matches ${css}`);
    return el;
  };
  return {
    model,
    view,
    root,
    $,
    $$: <E extends Element = HTMLElement>(css: string) => [...root.querySelectorAll<E>(css)],
    update: async (fn) => { await act(fn); },
    unmount: () => render(null, root),
  };
}

export const colour = (el: Element, property = 'color') => getComputedStyle(el).getPropertyValue(property);

/** Clicks an element the way a user would, inside act(). */
export async function click(el: Element) {
  await act(() => { (el as HTMLElement).click(); });
}

/** Sets an input's or select's value and fires the event its handler listens to. */
export async function type(el: HTMLInputElement | HTMLSelectElement, value: string, event = 'input') {
  await act(() => {
    el.value = value;
    el.dispatchEvent(new Event(event, { bubbles: true }));
  });
}
