// What the page starts once its first frame is shown, loaded as a chunk of its own so that the
// first frame waits for less script: publishing what plays to the media session, the update prompt
// (5 s after this start) and the engagement features, which the screen starts and stops itself.
import type { Signal } from '@preact/signals';
import { createEngagement, type Engagement } from './engagement/engagement';
import { startMediaSession } from './media-session';
import type { PlayerModel } from './model';
import { browserScheduler } from './scheduler';
import type { Banner } from './types';
import { startUpdatePrompt } from './update-prompt';

export interface Later {
  engagement: Engagement;
  /** Stops the media session and the update prompt's timer. */
  stop(): void;
}

export function startLater(model: PlayerModel & { banners: Signal<Banner[]> }): Later {
  const stopMediaSession = startMediaSession(model);
  const stopUpdatePrompt = startUpdatePrompt({ scheduler: browserScheduler });
  return {
    engagement: createEngagement({ banners: model.banners }),
    stop() {
      stopMediaSession();
      stopUpdatePrompt();
    },
  };
}
