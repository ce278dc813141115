// What the page starts once its first frame is shown, loaded as a chunk of its own so that the
// first frame waits for less script: publishing what plays to the media session, the update prompt
// and the engagement features, which the screen starts and stops itself, and the screen's keys
// (keys.ts). The update prompt's 5 s and the contact prompt's 1.5 s count from the screen's mount,
// however long this chunk took.
import type { Signal } from '@preact/signals';
import { createEngagement, type Engagement, type EngagementDeps } from './engagement/engagement';
import { listenKeys } from './keys';
import { startMediaSession, type MediaSessionDeps } from './media-session';
import type { PlayerModel } from './model';
import { browserScheduler, type Scheduler } from './scheduler';
import type { Banner } from './types';
import { startUpdatePrompt, type UpdatePromptDeps } from './update-prompt';

export interface Later {
  engagement: Engagement;
  /** Stops the media session, the update prompt's timer and the screen's keys. */
  stop(): void;
}

export interface LaterOptions {
  /** The scheduler time of the screen's mount. */
  mountedAt: number;
  scheduler?: Scheduler;
  /** Service calls and storage of the engagement features, the page's own when not given. */
  engagement?: Omit<EngagementDeps, 'banners' | 'scheduler' | 'since'>;
  updatePrompt?: Omit<UpdatePromptDeps, 'scheduler' | 'since'>;
  mediaSession?: MediaSessionDeps;
}

export function startLater(model: PlayerModel & { banners: Signal<Banner[]> }, options: LaterOptions): Later {
  const { mountedAt: since, scheduler = browserScheduler } = options;
  const stopMediaSession = startMediaSession(model, options.mediaSession);
  const stopUpdatePrompt = startUpdatePrompt({ ...options.updatePrompt, scheduler, since });
  const stopKeys = listenKeys(document, () => model.setPlaying(!model.playing.peek()));
  return {
    engagement: createEngagement({ ...options.engagement, banners: model.banners, scheduler, since }),
    stop() {
      stopMediaSession();
      stopUpdatePrompt();
      stopKeys();
    },
  };
}
