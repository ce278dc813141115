// The App: creates the player model once, publishes it to the media session and renders the
// player screen.
import { useMemo } from 'preact/hooks';
import { PlayerScreen } from './screen';
import { createPlayerModel } from './player-model';
import { startMediaSession } from './media-session';

export function App() {
  const model = useMemo(() => { const m = createPlayerModel(); startMediaSession(m); return m; }, []);
  return <PlayerScreen model={model} />;
}
