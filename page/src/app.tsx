// The App: creates the player model and shows the player screen at once, with the built-in
// station. Right after the first frame it starts the model (the first stream starts the web
// view's media framework, which would hold that frame back for a good part of a second), then
// loads and starts the rest (later.ts: the media session, the update prompt, the engagement
// features and the screen's keys) and hands the engagement features to the screen; the views of
// those features load alongside. The features' delays (the contact popup's 1.5 s, the update
// prompt's 5 s) count from the mount, not from the end of these loads.
import type { Signal } from '@preact/signals';
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Engagement } from './engagement/engagement';
import { lazyModule } from './lazy';
import type { PlayerModel } from './model';
import { afterNextFrame } from './next-frame';
import { createPlayerModel } from './player-model';
import { browserScheduler, type Scheduler } from './scheduler';
import { fetchEngagementViews, PlayerScreen } from './screen';
import type { Banner } from './types';

export interface AppDeps {
  /** The page's own model by default. */
  model?: PlayerModel & { banners: Signal<Banner[]>; start(): void };
  /** The page's later chunk by default. */
  loadLater?: () => Promise<Pick<typeof import('./later'), 'startLater'>>;
  scheduler?: Scheduler;
}

/** What the page starts after its first frame (later.ts), a chunk of its own. */
const laterChunk = lazyModule(() => import('./later'));

export function App(deps: AppDeps) {
  const scheduler = deps.scheduler ?? browserScheduler;
  const model = useMemo(() => deps.model ?? createPlayerModel(), []);
  const mountedAt = useMemo(() => scheduler.now(), []);
  const [engagement, setEngagement] = useState<Engagement>();
  useEffect(() => {
    let live = true;
    let stop: (() => void) | undefined;
    const cancelStart = afterNextFrame(() => {
      model.start();
      fetchEngagementViews();
      (deps.loadLater ?? laterChunk.load)().then((later) => {
        if (!live) return;
        const started = later.startLater(model, { mountedAt, scheduler });
        stop = started.stop;
        setEngagement(started.engagement);
      }, (error) => console.error('Error loading the player\'s features:', error));
    });
    return () => {
      live = false;
      cancelStart();
      stop?.();
    };
  }, []);
  return <PlayerScreen model={model} engagement={engagement} />;
}
