// The player screen: the accent glow, the card with its banner strip, the side panels over it
// and the contact popup above everything. The engagement features start when the screen is
// mounted and stop when it goes away.
import { signal, useComputed } from '@preact/signals';
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { PlayerModel } from './model';
import { PlayerCard } from './card/card';
import { BannerStrip } from './engagement/banner-strip';
import { ContactPopup } from './engagement/contact-popup';
import type { Engagement } from './engagement/engagement';
import type { SubmissionForm } from './engagement/submission';
import { createViewState, type ViewState } from './view-state';

export function PlayerScreen({ model, view: given, engagement }: {
  model: PlayerModel;
  view?: ViewState;
  /** Without it (view tests of the card and panels) there are no banners, popup or proposal form. */
  engagement?: Engagement;
}) {
  const view = useMemo(() => given ?? createViewState(), []);
  useEffect(() => {
    engagement?.start();
    return () => engagement?.dispose();
  }, []);
  const strip = engagement && <BannerStrip carousel={engagement.banners} />;
  return (
    <div class="screen">
      <AccentGlow model={model} />
      <PlayerCard model={model} view={view} bannerStrip={strip} />
      <Panels model={model} view={view} />
      {engagement && view.addStationOpen.value && (
        <LazySubmissionPanel form={engagement.submission} onClose={() => { view.addStationOpen.value = false; }} />
      )}
      {engagement && <ContactPopup contact={engagement.contact} />}
    </div>
  );
}

function AccentGlow({ model }: { model: PlayerModel }) {
  const accent = useComputed(() => String(model.currentStation.value.accent ?? ''));
  // A value that is not a colour leaves the glow uncoloured and so invisible.
  return <div class="accent-glow" style={{ color: accent.value }} />;
}

// The side panels are not needed for the first frame: their module loads on its own, right after
// the screen is first shown (or at once when a panel is opened before that).
const panelsModule = signal<typeof import('./panels/panels') | null>(null);
let panelsLoading: Promise<void> | undefined;
export function loadPanels(): Promise<void> {
  panelsLoading ??= import('./panels/panels').then((module) => { panelsModule.value = module; });
  return panelsLoading;
}

function Panels({ model, view }: { model: PlayerModel; view: ViewState }) {
  useEffect(() => {
    const timer = setTimeout(() => void loadPanels(), 0);
    return () => clearTimeout(timer);
  }, []);
  const panels = panelsModule.value;
  const channelListOpen = view.channelListOpen.value;
  const historyOpen = view.historyOpen.value;
  if (!panels) {
    if (channelListOpen || historyOpen) void loadPanels();
    return null;
  }
  const { ChannelListPanel, HistoryPanel } = panels;
  return (
    <>
      {channelListOpen && <ChannelListPanel model={model} view={view} />}
      {historyOpen && <HistoryPanel model={model} onClose={() => { view.historyOpen.value = false; }} />}
    </>
  );
}

// The proposal panel is a chunk of its own, fetched at its first opening; the form record it
// shows is the engagement's and so outlives both the panel and the loading.
type PanelModule = typeof import('./engagement/submission-panel');
let panelModule: PanelModule | undefined;

function LazySubmissionPanel(props: { form: SubmissionForm; onClose: () => void }) {
  const [loaded, setLoaded] = useState(panelModule);
  useEffect(() => {
    if (loaded) return;
    let live = true;
    import('./engagement/submission-panel').then((m) => {
      panelModule = m;
      if (live) setLoaded(m);
    }, (error) => console.error('Error loading the station form:', error));
    return () => { live = false; };
  }, []);
  return loaded ? <loaded.SubmissionPanel {...props} /> : null;
}
