// The channel list panel: search, country and genre filters, and one row per listed station.
import { useComputed } from '@preact/signals';
import { useState } from 'preact/hooks';
import type { PlayerModel } from '../model';
import type { Station } from '../types';
import { ListMusic } from '../icons';
import { Plus, Search, Star } from './icons';
import type { ViewState } from '../view-state';
import { distinctValues, filterStations } from './filter';
import { SidePanel } from './panel';

export function ChannelListPanel({ model, view }: { model: PlayerModel; view: ViewState }) {
  const close = () => { view.channelListOpen.value = false; };
  // Picking a row: make it current, play, close; all before the next rendering, so the card
  // shows the new station already playing.
  const pick = (station: Station) => {
    model.selectStation(station);
    model.setPlaying(true);
    close();
  };
  return (
    <SidePanel side="left" class="channel-panel" title="Popis Kanala" icon={<ListMusic size={16} />} onClose={close} initialFocus=".search-input">
      <Filters model={model} view={view} />
      <div class="panel-scroll channel-scroll">
        <StationRows model={model} view={view} onPick={pick} />
      </div>
      <div class="channel-foot">
        <button type="button" class="add-station-opener" onClick={() => {
          close();
          view.addStationOpen.value = true;
        }}>
          <span class="add-station-badge"><Plus size={14} /></span>
          <span>Dodaj stanicu</span>
        </button>
      </div>
    </SidePanel>
  );
}

function Filters({ model, view }: { model: PlayerModel; view: ViewState }) {
  const countries = useComputed(() => distinctValues(model.stations.value, 'country'));
  const genres = useComputed(() => distinctValues(model.stations.value, 'genre'));
  return (
    <div class="channel-filters">
      <div class="search-field">
        <Search size={14} />
        <input
          class="search-input"
          type="text"
          placeholder="Pretraži kanale..."
          aria-label="Pretraži kanale"
          value={view.search.value}
          onInput={(event) => { view.search.value = event.currentTarget.value; }}
        />
      </div>
      <div class="filter-selects">
        <select class="filter-select country-select" aria-label="Država" value={view.countryFilter.value} onChange={(event) => { view.countryFilter.value = event.currentTarget.value; }}>
          <option value="">Sve države</option>
          {countries.value.map((country) => <option key={country} value={country}>{country}</option>)}
        </select>
        <select class="filter-select genre-select" aria-label="Žanr" value={view.genreFilter.value} onChange={(event) => { view.genreFilter.value = event.currentTarget.value; }}>
          <option value="">Sve kategorije</option>
          {genres.value.map((genre) => <option key={genre} value={genre}>{genre}</option>)}
        </select>
      </div>
    </div>
  );
}

function StationRows({ model, view, onPick }: { model: PlayerModel; view: ViewState; onPick: (s: Station) => void }) {
  const listed = filterStations(model.stations.value, view.search.value, view.countryFilter.value, view.genreFilter.value);
  const currentId = model.currentStation.value.id;
  return (
    <div class="station-list">
      {listed.map((station, index) => (
        <StationRow
          key={`${typeof station.id}:${station.id}`}
          station={station}
          position={index + 1}
          current={station.id === currentId}
          onPick={onPick}
        />
      ))}
    </div>
  );
}

function StationRow({ station, position, current, onPick }: {
  station: Station;
  position: number;
  current: boolean;
  onPick: (s: Station) => void;
}) {
  const featured = Boolean(station.featured);
  const look = current ? 'is-current' : featured ? 'is-featured' : 'is-other';
  return (
    <button type="button" class={`station-row-button ${look}`} onClick={() => onPick(station)}>
      <div class="station-badge">
        {typeof station.logo === 'string' && station.logo !== ''
          ? <RowLogo key={station.logo} src={station.logo} alt={station.name} />
          : position}
      </div>
      <div class="station-row-text">
        <div class="station-row-name">
          {featured && <Star size={10} class="station-star" />}
          <span class="station-row-name-text">{station.name}</span>
        </div>
        <div class="station-row-meta">
          {featured && <span class="featured-badge">★ IZDVOJENO</span>}
          <span class="station-row-genre">{station.genre}</span>
        </div>
      </div>
    </button>
  );
}

/** A row's logo; one that fails to load is hidden and leaves the box empty. */
function RowLogo({ src, alt }: { src: string; alt: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img class="station-badge-logo" src={src} alt={alt} onError={() => setFailed(true)} />;
}
