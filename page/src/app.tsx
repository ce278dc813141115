// The App: creates the player model once and renders the player screen.
import { effect } from '@preact/signals';
import { useMemo } from 'preact/hooks';
import { PlayerScreen } from './card/screen';
import { createFakeModel } from './card/fake-model';

// Stand-in model until the real one is wired in: stations in memory, a 150 ms tick while playing.
function createPlayerModel() {
  const model = createFakeModel();
  effect(() => {
    if (!model.playing.value) return;
    const id = setInterval(() => { model.tick.value++; }, 150);
    return () => clearInterval(id);
  });
  return model;
}

export function App() {
  const model = useMemo(createPlayerModel, []);
  return <PlayerScreen model={model} />;
}
