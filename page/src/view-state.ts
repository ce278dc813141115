// State that belongs to the views alone: page memory only, all off at start.
import { signal, type Signal } from '@preact/signals';

export interface ViewState {
  /** The card's heart: one flag for the card, not a property of a station. */
  favourite: Signal<boolean>;
  channelListOpen: Signal<boolean>;
  historyOpen: Signal<boolean>;
  /** The station proposal panel, opened from the foot of the channel list. */
  addStationOpen: Signal<boolean>;
  /** The channel list's search text (untrimmed) and filters; they outlive the panel. */
  search: Signal<string>;
  countryFilter: Signal<string>;
  genreFilter: Signal<string>;
}

export function createViewState(): ViewState {
  return {
    favourite: signal(false),
    channelListOpen: signal(false),
    historyOpen: signal(false),
    addStationOpen: signal(false),
    search: signal(''),
    countryFilter: signal(''),
    genreFilter: signal(''),
  };
}
