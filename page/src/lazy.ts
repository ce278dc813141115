// Modules the page loads when first needed, as chunks of their own.

export interface LazyModule<M> {
  /** The module once a load has succeeded. */
  loaded(): M | undefined;
  /** Loads the module, or gives the load under way; a failed load is tried again at the next call. */
  load(): Promise<M>;
}

export function lazyModule<M>(importModule: () => Promise<M>): LazyModule<M> {
  let module: M | undefined;
  let loading: Promise<M> | undefined;
  return {
    loaded: () => module,
    load: () => (loading ??= importModule().then(
      (m) => (module = m),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    )),
  };
}
