// Modules the page loads when first needed, as chunks of their own. Every dynamic import of the
// page goes through lazyModule.
import { signal, type ReadonlySignal } from '@preact/signals';

export interface LazyModule<M> {
  /** The module once a load has succeeded; a view that reads it renders again when it arrives. */
  module: ReadonlySignal<M | undefined>;
  /** Loads the module, or gives the load under way; a failed load is tried again at the next call. */
  load(): Promise<M>;
}

export function lazyModule<M>(importModule: () => Promise<M>): LazyModule<M> {
  const module = signal<M | undefined>(undefined);
  let loading: Promise<M> | undefined;
  return {
    module,
    load: () => (loading ??= importModule().then(
      (m) => (module.value = m),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    )),
  };
}
