// The player card. While playing the model's tick renews the level meter every 150 ms; to keep
// that cheap each part below reads only the signals it shows, texts are bound to computed signals
// (they only change when the text does), the playing look is one class on the card root, and the
// meter draws itself (see LevelMeter), so a tick re-renders no component at all.
import { effect, useComputed, useSignal, type ReadonlySignal } from '@preact/signals';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import type { PlayerModel } from '../model';
import type { Station } from '../types';
import {
  Heart, History, ListMusic, Mic, Pause, Play, Radio, RefreshCw, SkipBack, SkipForward, Users, Volume2, Zap,
} from '../icons';
import { hasLogo, listenerText, randomBarHeight, shortLabel, volumePercent } from './format';
import type { ViewState } from '../view-state';
import { browserScheduler, type Scheduler } from '../scheduler';
import { createMeterDriver, domPainter, type MeterDriver, type MeterPainter } from './meter';
import { pageHost } from '../host';
import { lazyModule } from '../lazy';
import type { BarFrame } from '../bridge/core';
import { BAR_COUNT } from './meter-motion';

interface Props {
  model: PlayerModel;
  view: ViewState;
}

export function PlayerCard({ model, view, bannerStrip, covered }: Props & {
  bannerStrip?: ComponentChildren;
  /** True while something drawn over the card hides its meter (a side panel, a popup). */
  covered?: ReadonlySignal<boolean>;
}) {
  const cardClass = useComputed(() => (model.playing.value ? 'card is-playing' : 'card'));
  return (
    <div class={cardClass}>
      <Header model={model} view={view} />
      <div class="card-body">
        <div class="station-row">
          <Artwork model={model} />
          <div class="station-info">
            <div class="badge-row">
              <ListenerBadge model={model} />
              <QualityBadge model={model} />
            </div>
            <LevelMeter model={model} covered={covered} />
            <StationName model={model} />
          </div>
        </div>
        <SongBlock model={model} view={view} />
        <Controls model={model} />
        <VolumeBlock model={model} />
      </div>
      <BannerSlot model={model}>{bannerStrip}</BannerSlot>
      <Footer />
      <div class="shine" aria-hidden="true">
        <div class="shine-stripe" />
      </div>
    </div>
  );
}

function Header({ model, view }: Props) {
  return (
    // The drag-region marker applies to the bar's own background only (its padding and the space
    // between the groups); presses on its children do not move the window.
    <header class="card-header" data-tunora-drag-region="">
      <div class="header-left">
        <button type="button" class="header-button menu-button" aria-label="Popis kanala" onClick={() => { view.channelListOpen.value = !view.channelListOpen.value; }}>
          <ListMusic size={14} />
        </button>
        <button type="button" class="header-button history-button" title="Prošle pesme" onClick={() => { view.historyOpen.value = !view.historyOpen.value; }}>
          <History size={14} />
        </button>
        <div class="product-label">
          <Radio size={12} />
          <span>TUNORA</span>
        </div>
      </div>
      <div class="header-right">
        <button type="button" class="window-button minimize-button" title="Minimizuj" onClick={() => model.minimizeWindow()} />
        <button type="button" class="window-button close-button" title="Zatvori" onClick={() => model.closeWindow()} />
      </div>
    </header>
  );
}

function Artwork({ model }: { model: PlayerModel }) {
  const station = model.currentStation.value;
  // Each station gets a fresh attempt at its logo: keyed by id, the tile's logo-failed flag starts
  // off again on every change of station (a refreshed record of the same station keeps it).
  return (
    <div class="artwork">
      <ArtworkContent key={`${typeof station.id}:${String(station.id)}`} station={station} />
    </div>
  );
}

function ArtworkContent({ station }: { station: Station }) {
  // Set when the logo fails to load, cleared when it loads.
  const logoFailed = useSignal(false);
  const logo = station.logo;
  if (hasLogo(logo) && !logoFailed.value) {
    return (
      <img
        class="artwork-logo"
        src={logo}
        alt={`${station.name} Logo`}
        onLoad={() => {
          logoFailed.value = false;
          console.log('✅ Logo successfully loaded:', logo);
        }}
        onError={(event) => {
          logoFailed.value = true;
          console.error('❌ Logo image failed to load:', logo, station.name, event);
        }}
      />
    );
  }
  return (
    <>
      <div class="artwork-fallback">
        <div class="artwork-circle">
          <Radio size={24} />
        </div>
        <div class="artwork-label">{shortLabel(station.name)}</div>
      </div>
      <div class="artwork-dots" />
    </>
  );
}

function ListenerBadge({ model }: { model: PlayerModel }) {
  const text = useComputed(() => listenerText(model.nowPlaying.value, model.currentStation.value));
  return (
    <div class="badge listener-badge">
      <Users size={12} />
      <span class="listener-text">{text}</span>
    </div>
  );
}

function QualityBadge({ model }: { model: PlayerModel }) {
  const quality = useComputed(() => String(model.currentStation.value.quality ?? ''));
  return (
    <div class="badge quality-badge">
      <Zap size={10} />
      <span class="quality-text">{quality}</span>
    </div>
  );
}

const BARS = Array.from({ length: BAR_COUNT }, (_, i) => i);

/**
 * The decorative level meter: new random bar heights on every tick while playing, flat when not.
 * The bars are drawn by the meter driver on its own 15-frames-a-second clock, not by rendering:
 * a tick re-renders nothing. While they move and nothing covers them the window draws them over
 * the page where it can (see host-meter.ts). While `covered`, ticks bring no new heights, so the
 * bars come to rest where they were heading and nothing is drawn under the cover (each frame
 * there would also work out the cover's backdrop blur again).
 */
export function LevelMeter({ model, covered, scheduler = browserScheduler, drawBars = pageHost.hasBridge ? pageHost.drawBars : undefined }: {
  model: PlayerModel;
  covered?: ReadonlySignal<boolean>;
  scheduler?: Scheduler;
  /** Has the window draw the meter's frames over the page; rejects where it cannot. None in a browser. */
  drawBars?: (frame: BarFrame) => Promise<void>;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const meter = ref.current!;
    const bars = [...meter.children] as HTMLElement[];
    const painter = meterPainter(meter, bars, drawBars, () => covered?.peek() ?? false);
    let driver: MeterDriver | undefined;
    const stop = effect(() => {
      void model.tick.value;
      const playing = model.playing.value;
      if (driver && playing && covered?.value) return;
      const heights = playing ? bars.map(() => randomBarHeight()) : null;
      if (driver) driver.render(heights);
      else driver = createMeterDriver(painter, scheduler, heights);
    });
    return () => {
      stop();
      driver?.dispose();
    };
  }, [model, covered, scheduler, drawBars]);
  return (
    <div class="meter" ref={ref}>
      {BARS.map((i) => <div key={i} class="meter-bar" />)}
    </div>
  );
}

/** The hand-over of the meter's frames to the window (host-meter.ts), loaded with the first moving frame. */
const handOverModule = lazyModule(() => import('./host-meter'));

/**
 * The page's own bars, until the first moving frame where the window may draw them: from then on,
 * once its module is there, the hand-over to the window paints.
 */
function meterPainter(meter: HTMLElement, bars: HTMLElement[], drawBars: ((frame: BarFrame) => Promise<void>) | undefined,
  covered: () => boolean): MeterPainter {
  const dom = domPainter(bars);
  if (!drawBars) return dom;
  let handOver: MeterPainter | undefined;
  let asked = false;
  return {
    paint(heights, colours, moving) {
      if (!asked && moving) {
        asked = true;
        handOverModule.load().then(
          (m) => { handOver = m.handOverPainter(meter, bars, drawBars, covered); },
          (error: unknown) => console.error('Error loading the level meter\'s hand-over:', error),
        );
      }
      (handOver ?? dom).paint(heights, colours, moving);
    },
  };
}

function StationName({ model }: { model: PlayerModel }) {
  const name = useComputed(() => model.currentStation.value.name);
  return (
    <div class="station-name">
      <Radio size={10} />
      <span class="station-name-text">{name}</span>
    </div>
  );
}

function SongBlock({ model, view }: Props) {
  const genre = useComputed(() => String(model.currentStation.value.genre ?? ''));
  const song = useComputed(() => model.nowPlaying.value.song ?? '');
  const artist = useComputed(() => model.nowPlaying.value.artist ?? '');
  // A polite live region: a new song (or artist) is read out once when its text changes; the
  // texts are computed signals, so the renderings of the 150 ms tick leave the region untouched.
  return (
    <div class="song-block">
      <HeartButton view={view} />
      <div class="song-text" aria-live="polite">
        <div class="song-genre">{genre}</div>
        <h1 class="song-title">{song}</h1>
        <div class="song-artist">
          <Mic size={12} />
          <span> {artist}</span>
        </div>
      </div>
    </div>
  );
}

function HeartButton({ view }: { view: ViewState }) {
  const on = view.favourite.value;
  return (
    <button type="button" class={on ? 'heart-button is-favourite' : 'heart-button'} aria-label="Omiljeno" aria-pressed={on} onClick={() => { view.favourite.value = !on; }}>
      <Heart size={18} />
    </button>
  );
}

function Controls({ model }: { model: PlayerModel }) {
  // Renders again when the playing flag changes, never on a tick: the play button's icon and its
  // name follow the flag.
  const playing = model.playing.value;
  return (
    <div class="controls">
      <button type="button" class="skip-button previous-button" aria-label="Prethodna stanica" onClick={() => model.previousStation()}>
        <SkipBack size={18} />
      </button>
      <div class="play-wrap">
        <div class="play-glow" />
        <button type="button" class="play-button" aria-label={playing ? 'Pauziraj' : 'Pusti'} onClick={() => model.setPlaying(!model.playing.peek())}>
          {playing ? <Pause size={24} class="pause-icon" /> : <Play size={24} class="play-icon" />}
        </button>
      </div>
      <button type="button" class="skip-button next-button" aria-label="Sledeća stanica" onClick={() => model.nextStation()}>
        <SkipForward size={18} />
      </button>
    </div>
  );
}

function VolumeBlock({ model }: { model: PlayerModel }) {
  const volume = model.volume.value;
  return (
    <div class="volume-block">
      <div class="volume-labels">
        <div class="volume-label">
          <Volume2 size={12} class={volume > 0.5 ? 'volume-icon is-loud' : 'volume-icon'} />
          <span>Glasnoća</span>
        </div>
        <span class="volume-percent">{volumePercent(volume)}</span>
      </div>
      <div class="volume-track">
        <div class="volume-fill" style={{ width: `${volume * 100}%` }} />
        <input
          class="volume-input"
          type="range"
          min="0"
          max="1"
          step="0.01"
          value={volume}
          aria-label="Glasnoća"
          aria-valuetext={volumePercent(volume)}
          onInput={(event) => model.setVolume(parseFloat(event.currentTarget.value))}
        />
      </div>
    </div>
  );
}

function BannerSlot({ model, children }: { model: PlayerModel; children?: ComponentChildren }) {
  if (model.banners.value.length === 0) return null;
  return <div class="banner-slot">{children}</div>;
}

function Footer() {
  return (
    <footer class="card-footer">
      <div class="footer-maker">
        <span>Kreirao </span>
        <span class="footer-brand">VELMARK</span>
      </div>
      <div class="footer-version">
        <RefreshCw size={8} />
        <span> v4.6 PRO</span>
      </div>
    </footer>
  );
}
