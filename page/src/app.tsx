// The App: creates the player model and the engagement features once and renders the player screen.
import { useMemo } from 'preact/hooks';
import { createEngagement } from './engagement/engagement';
import { PlayerScreen } from './screen';
import { createPlayerModel } from './player-model';

export function App() {
  const model = useMemo(() => createPlayerModel(), []);
  const engagement = useMemo(() => createEngagement({ banners: model.banners }), []);
  return <PlayerScreen model={model} engagement={engagement} />;
}
