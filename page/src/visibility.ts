// Whether the page can be seen. The web view reports the document hidden while its window is
// minimized or hidden; nothing that only draws needs to run then.
import { signal, type ReadonlySignal } from '@preact/signals';

export function documentVisible(doc: Document = document): ReadonlySignal<boolean> {
  const visible = signal(doc.visibilityState !== 'hidden');
  doc.addEventListener('visibilitychange', () => {
    visible.value = doc.visibilityState !== 'hidden';
  });
  return visible;
}
