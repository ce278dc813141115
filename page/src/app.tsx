// The App: creates the player model and shows the player screen at once. Right after the first
// frame it loads and starts the rest (later.ts: the media session, the update prompt and the
// engagement features) and hands the engagement features to the screen.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Engagement } from './engagement/engagement';
import { createPlayerModel } from './player-model';
import { PlayerScreen } from './screen';

/** Runs `apply` once the next frame has been drawn. */
const afterFirstFrame = (apply: () => void) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(apply, 0)));

export function App() {
  // The first stream reaches the audio element after the first frame is on screen.
  const model = useMemo(() => createPlayerModel({ firstSource: afterFirstFrame }), []);
  const [engagement, setEngagement] = useState<Engagement>();
  useEffect(() => {
    let live = true;
    let stop: (() => void) | undefined;
    import('./later').then((later) => {
      if (!live) return;
      const started = later.startLater(model);
      stop = started.stop;
      setEngagement(started.engagement);
    }, (error) => console.error('Error loading the player\'s features:', error));
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return <PlayerScreen model={model} engagement={engagement} />;
}
