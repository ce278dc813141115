// The contact prompt: 1.5 s after the screen's mount, once per run, it asks for an e-mail address,
// unless the service took one from this installation before ("emailProvided" in page storage holds
// "true").
// Runs on the page's script thread; its one timer comes from the scheduler and ends with dispose().
import { signal, type ReadonlySignal, type Signal } from '@preact/signals';
import { delayFrom } from '../delay';
import type { Scheduler } from '../scheduler';

export const CONTACT_DELAY_MS = 1500;
export const EMAIL_PROVIDED_KEY = 'emailProvided';

/** Page storage as far as the prompt uses it; reading or writing may throw. */
export type PageStorage = Pick<Storage, 'getItem' | 'setItem'>;

export interface ContactPrompt {
  open: ReadonlySignal<boolean>;
  /** What the user typed, untrimmed. */
  email: Signal<string>;
  /** On while a request runs; the save button is disabled meanwhile (the Enter key is not). */
  saving: ReadonlySignal<boolean>;
  /** Opens the popup 1.5 s after `since`, at once when that has passed, unless an address was given before. */
  start(): void;
  /** Sends the trimmed address when it is not empty and holds "@"; closes on success only. */
  save(): Promise<void>;
  close(): void;
  dispose(): void;
}

export function createContactPrompt(deps: {
  scheduler: Scheduler;
  /** The page's storage; a getter, since even reaching it may throw. */
  storage: () => PageStorage;
  /** True when the service took the address; reports its own failures. */
  sendContactEmail: (email: string) => Promise<boolean>;
  /** The scheduler time the 1.5 s count from (the screen's mount); start() when not given. */
  since?: number;
}): ContactPrompt {
  const open = signal(false);
  const email = signal('');
  const saving = signal(false);
  let timer: number | undefined;

  const provided = () => {
    try {
      return deps.storage().getItem(EMAIL_PROVIDED_KEY) === 'true';
    } catch {
      return false;
    }
  };

  return {
    open,
    email,
    saving,
    start() {
      if (provided()) return;
      timer = deps.scheduler.setTimeout(() => { open.value = true; }, delayFrom(deps.scheduler, CONTACT_DELAY_MS, deps.since));
    },
    async save() {
      const address = email.value.trim();
      if (address === '' || !address.includes('@')) return;
      saving.value = true;
      try {
        if (await deps.sendContactEmail(address)) {
          try {
            deps.storage().setItem(EMAIL_PROVIDED_KEY, 'true');
          } catch {
            // Without storage the prompt simply comes back at the next start.
          }
          open.value = false;
        }
      } finally {
        saving.value = false;
      }
    },
    close() { open.value = false; },
    dispose() { deps.scheduler.clearTimeout(timer); },
  };
}
