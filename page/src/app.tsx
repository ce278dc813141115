// The App: creates the player model once, renders the player screen and starts the update prompt.
import { useEffect, useMemo } from 'preact/hooks';
import { PlayerScreen } from './screen';
import { createPlayerModel } from './player-model';
import { browserScheduler } from './scheduler';
import { startUpdatePrompt } from './update-prompt';

export function App() {
  const model = useMemo(() => createPlayerModel(), []);
  useEffect(() => startUpdatePrompt({ scheduler: browserScheduler }), []);
  return <PlayerScreen model={model} />;
}
