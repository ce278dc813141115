// The player screen: the accent glow, the card, and the side panels over it.
import { useComputed } from '@preact/signals';
import type { ComponentChildren } from 'preact';
import { useMemo } from 'preact/hooks';
import type { PlayerModel } from './model';
import { ChannelListPanel } from './panels/channel-list';
import { HistoryPanel } from './panels/history';
import { PlayerCard } from './card/card';
import { createViewState, type ViewState } from './view-state';

export function PlayerScreen({ model, view: given, bannerStrip }: {
  model: PlayerModel;
  view?: ViewState;
  bannerStrip?: ComponentChildren;
}) {
  const view = useMemo(() => given ?? createViewState(), []);
  return (
    <div class="screen">
      <AccentGlow model={model} />
      <PlayerCard model={model} view={view} bannerStrip={bannerStrip} />
      <Panels model={model} view={view} />
    </div>
  );
}

function AccentGlow({ model }: { model: PlayerModel }) {
  const accent = useComputed(() => String(model.currentStation.value.accent ?? ''));
  // A value that is not a colour leaves the glow uncoloured and so invisible.
  return <div class="accent-glow" style={{ color: accent.value }} />;
}

function Panels({ model, view }: { model: PlayerModel; view: ViewState }) {
  return (
    <>
      {view.channelListOpen.value && <ChannelListPanel model={model} view={view} />}
      {view.historyOpen.value && <HistoryPanel model={model} onClose={() => { view.historyOpen.value = false; }} />}
    </>
  );
}
