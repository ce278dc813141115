// The update prompt: once, 5 seconds after the screen's mount (or after it is started, when not told),
// asks the host whether a newer version is offered and, when the user agrees in the web view's
// confirmation dialog, has it installed: the host then ends the program and the installer starts
// the new version; until then the player goes on. Every failure ends in the console.
import { delayFrom } from './delay';
import type { Scheduler } from './scheduler';
import { checkForUpdate, installUpdate, type UpdateStatus } from './update';

export const UPDATE_PROMPT_DELAY_MS = 5000;

export interface UpdatePromptDeps {
  scheduler: Scheduler;
  /** The scheduler time the 5 s count from (the screen's mount); the start when not given. */
  since?: number;
  check?: () => Promise<UpdateStatus | null>;
  install?: (status: UpdateStatus) => Promise<boolean>;
  /** The modal confirmation; window.confirm by default. */
  confirm?: (text: string) => boolean;
}

/** The dialog's text for an offered version. */
export function updateQuestion(version: string | undefined): string {
  return `Dostupna je nova verzija (${version}). Želite li da ažurirate sada?`;
}

/** Runs the check and the prompt once. */
export async function runUpdatePrompt(deps: Omit<UpdatePromptDeps, 'scheduler' | 'since'> = {}): Promise<void> {
  const check = deps.check ?? checkForUpdate;
  const install = deps.install ?? installUpdate;
  const confirm = deps.confirm ?? ((text: string) => window.confirm(text));
  const status = await check();
  if (!status?.available) return;
  if (!confirm(updateQuestion(status.version))) return;
  try {
    await install(status);
  } catch (error) {
    console.error('Auto-update greška:', error);
  }
}

/** Starts the prompt's timer; the answer stops it when the page goes before it fired. */
export function startUpdatePrompt(deps: UpdatePromptDeps): () => void {
  const { scheduler, since, ...rest } = deps;
  const timer = scheduler.setTimeout(() => {
    void runUpdatePrompt(rest).catch((error: unknown) => console.error('Auto-update greška:', error));
  }, delayFrom(scheduler, UPDATE_PROMPT_DELAY_MS, since));
  return () => scheduler.clearTimeout(timer);
}
