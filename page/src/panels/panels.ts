// The side panels, as one module the screen loads on its own after the card is shown.
export { ChannelListPanel } from './channel-list';
export { HistoryPanel } from './history';
