// The station proposal form's record, status and message. They live as long as the screen, so
// closing and reopening the panel shows them as they were. One request per submission; the form
// stays usable while it runs.
import { batch, signal, type ReadonlySignal } from '@preact/signals';
import type { Scheduler } from '../scheduler';
import { buildStationSubmission, type StationForm, type StationSubmission, type SubmitOutcome } from './requests';

export const SUCCESS_SHOWN_MS = 3000;

export const START_FORM: Readonly<StationForm> = {
  name: '',
  streamUrl: '',
  apiUrl: '',
  apiType: 'shoutcast',
  username: '',
  genre: '',
  quality: '',
  accent: 'rgba(59, 130, 246, 0.4)',
  listeners: '0',
};

export type SubmissionStatus = 'none' | 'success' | 'error';

export interface SubmissionForm {
  form: ReadonlySignal<StationForm>;
  status: ReadonlySignal<SubmissionStatus>;
  message: ReadonlySignal<string>;
  set(field: keyof StationForm, value: string): void;
  submit(): Promise<void>;
}

/** The user name is required for the Centova Cast status reader only. */
export const needsUsername = (apiType: string) => apiType === 'centova' || apiType === 'centovacast';

export function createSubmissionForm(deps: {
  scheduler: Scheduler;
  submitStation: (submission: StationSubmission) => Promise<SubmitOutcome>;
}): SubmissionForm {
  const form = signal<StationForm>({ ...START_FORM });
  const status = signal<SubmissionStatus>('none');
  const message = signal('');
  const show = (s: SubmissionStatus, text: string) => batch(() => { status.value = s; message.value = text; });

  return {
    form,
    status,
    message,
    set(field, value) { form.value = { ...form.value, [field]: value }; },
    async submit() {
      show('none', '');
      const typed = form.value;
      // On the values as typed: white space alone passes (and is sent trimmed, as empty text).
      if (!typed.name || !typed.streamUrl || !typed.apiUrl) {
        show('error', 'Molimo popunite sva obavezna polja (Name, Stream URL, API URL)');
        return;
      }
      const result = await deps.submitStation(buildStationSubmission(typed, deps.scheduler.now()));
      if (result.outcome === 'accepted') {
        batch(() => {
          show('success', result.message || 'Stanica je poslata na odobrenje!');
          form.value = { ...START_FORM };
        });
        // Not cancelled by a later submission or by closing the panel.
        deps.scheduler.setTimeout(() => show('none', ''), SUCCESS_SHOWN_MS);
      } else if (result.outcome === 'refused') {
        show('error', result.message || 'Greška pri slanju stanice. Pokušajte ponovo.');
      } else {
        show('error', 'Greška pri povezivanju sa serverom. Pokušajte ponovo.');
      }
    },
  };
}
