// The player screen: the accent glow, the card with its banner strip, the side panels over it
// and the contact popup above everything. The engagement features start when the screen gets them
// (in the page right after the first frame) and stop when it goes away; their views, like the side
// panels, are modules of their own that load when first needed.
import { useComputed, useSignal } from '@preact/signals';
import { useEffect, useMemo } from 'preact/hooks';
import type { PlayerModel } from './model';
import { PlayerCard } from './card/card';
import type { Engagement } from './engagement/engagement';
import { lazyModule } from './lazy';
import { afterNextFrame } from './next-frame';
import type { SubmissionForm } from './engagement/submission';
import { createViewState, type ViewState } from './view-state';

// The side panels are not needed for the first frame: their module loads on its own, right after
// that frame (or at once when a panel is opened before that). The engagement views
// load when the screen gets the engagement features, or earlier through fetchEngagementViews().
const sidePanels = lazyModule(() => import('./panels/panels'));
const engagementViews = lazyModule(() => import('./engagement/views'));
/** The view tests load both before they mount the screen. */
export const loadPanels = sidePanels.load;
export const loadEngagementViews = engagementViews.load;
/** Loads the engagement views ahead of the features; a failure is written and tried again at the next load. */
export function fetchEngagementViews(): void {
  engagementViews.load().catch((error: unknown) => console.error('Error loading the engagement views:', error));
}

export function PlayerScreen({ model, view: given, engagement }: {
  model: PlayerModel;
  view?: ViewState;
  /** Without it (view tests of the card and panels, the page's first frame) there are no banners, popup or proposal form. */
  engagement?: Engagement;
}) {
  const view = useMemo(() => given ?? createViewState(), []);
  useEffect(() => {
    if (!engagement) return;
    engagement.start();
    fetchEngagementViews();
    return () => engagement.dispose();
  }, [engagement]);
  const views = engagementViews.module.value;
  const strip = engagement && views && <views.BannerStrip carousel={engagement.banners} />;
  // The side panels, the proposal panel and the contact popup each hide the card's meter.
  const held = useSignal(engagement);
  useEffect(() => { held.value = engagement; }, [engagement]);
  const covered = useComputed(() => view.channelListOpen.value || view.historyOpen.value
    || view.addStationOpen.value || (held.value?.contact.open.value ?? false));
  return (
    <main class="screen">
      <AccentGlow model={model} />
      <PlayerCard model={model} view={view} bannerStrip={strip} covered={covered} />
      <Panels model={model} view={view} />
      {engagement && view.addStationOpen.value && (
        <LazySubmissionPanel form={engagement.submission} onClose={() => { view.addStationOpen.value = false; }} />
      )}
      {engagement && views && <views.ContactPopup contact={engagement.contact} />}
    </main>
  );
}

function AccentGlow({ model }: { model: PlayerModel }) {
  const accent = useComputed(() => String(model.currentStation.value.accent ?? ''));
  // A value that is not a colour leaves the glow uncoloured and so invisible.
  return <div class="accent-glow" style={{ color: accent.value }} />;
}

function Panels({ model, view }: { model: PlayerModel; view: ViewState }) {
  // Loaded once the first frame is up: a module still loading holds back the page's load event,
  // and the web view draws a page with as little on it as this one only once it has loaded.
  useEffect(() => afterNextFrame(() => void loadPanels()), []);
  const panels = sidePanels.module.value;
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
const submissionPanel = lazyModule(() => import('./engagement/submission-panel'));

function LazySubmissionPanel(props: { form: SubmissionForm; onClose: () => void }) {
  const loaded = submissionPanel.module.value;
  useEffect(() => {
    if (!loaded) submissionPanel.load().catch((error) => console.error('Error loading the station form:', error));
  }, []);
  return loaded ? <loaded.SubmissionPanel {...props} /> : null;
}
