// What the player screen runs against the maker's service beside the player itself: the banner
// carousel, the contact prompt and the station proposal form. Started once when the screen gets
// it (in the page right after the first frame); dispose() clears every timer when it goes away.
// The contact prompt's 1.5 s count from `since`, the screen's mount, when given; the update prompt
// runs on its own (update-prompt.ts).
import type { Signal } from '@preact/signals';
import { browserScheduler, type Scheduler } from '../scheduler';
import {
  fetchBanners as serviceFetchBanners,
  sendContactEmail as serviceSendContactEmail,
  submitStation as serviceSubmitStation,
  type StationSubmission,
  type SubmitOutcome,
} from './requests';
import type { Banner } from '../types';
import { createBannerCarousel, type BannerCarousel } from './banners';
import { createContactPrompt, type ContactPrompt, type PageStorage } from './contact';
import { createSubmissionForm, type SubmissionForm } from './submission';

export interface Engagement {
  banners: BannerCarousel;
  contact: ContactPrompt;
  submission: SubmissionForm;
  start(): void;
  dispose(): void;
}

export interface EngagementDeps {
  /** The model's banner list, which the card's banner slot reads. */
  banners?: Signal<Banner[]>;
  scheduler?: Scheduler;
  fetchBanners?: () => Promise<Banner[] | null>;
  sendContactEmail?: (email: string) => Promise<boolean>;
  submitStation?: (submission: StationSubmission) => Promise<SubmitOutcome>;
  storage?: () => PageStorage;
  /** The scheduler time of the screen's mount, which the contact prompt's delay counts from. */
  since?: number;
}

export function createEngagement(deps: EngagementDeps = {}): Engagement {
  const scheduler = deps.scheduler ?? browserScheduler;
  const banners = createBannerCarousel({ scheduler, fetchBanners: deps.fetchBanners ?? serviceFetchBanners, list: deps.banners });
  const contact = createContactPrompt({
    scheduler,
    storage: deps.storage ?? (() => window.localStorage),
    sendContactEmail: deps.sendContactEmail ?? serviceSendContactEmail,
    since: deps.since,
  });
  const submission = createSubmissionForm({ scheduler, submitStation: deps.submitStation ?? serviceSubmitStation });
  return {
    banners,
    contact,
    submission,
    start() {
      banners.start();
      contact.start();
    },
    dispose() {
      banners.dispose();
      contact.dispose();
    },
  };
}
