// The App: creates the player model and the engagement features once, publishes what plays to the
// media session, renders the player screen and starts the update prompt.
import { useEffect, useMemo } from 'preact/hooks';
import { createEngagement } from './engagement/engagement';
import { PlayerScreen } from './screen';
import { createPlayerModel } from './player-model';
import { startMediaSession } from './media-session';
import { browserScheduler } from './scheduler';
import { startUpdatePrompt } from './update-prompt';

export function App() {
  const model = useMemo(() => { const m = createPlayerModel(); startMediaSession(m); return m; }, []);
  const engagement = useMemo(() => createEngagement({ banners: model.banners }), []);
  useEffect(() => startUpdatePrompt({ scheduler: browserScheduler }), []);
  return <PlayerScreen model={model} engagement={engagement} />;
}
