// The App: creates the player model once and renders the player screen.
import { useMemo } from 'preact/hooks';
import { PlayerScreen } from './screen';
import { createPlayerModel } from './player-model';

export function App() {
  const model = useMemo(() => createPlayerModel(), []);
  return <PlayerScreen model={model} />;
}
