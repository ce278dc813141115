// The icons only the side panels and the station form draw, drawn like those of icons.tsx; a
// module of their own so that the page's entry script does not carry them.
import { icon } from '../icons';

export const Clock = icon('clock', { cx: 12, cy: 12, r: 10 }, 'M12 6v6l4 2');
export const Music = icon(
  'music',
  'M21 16V3a1 1 0 0 0-1.28-.96l-10 2.917a1 1 0 0 0-.72.96V19',
  { cx: 18, cy: 16, r: 3 },
  { cx: 6, cy: 19, r: 3 },
);
export const Plus = icon('plus', 'M5 12h14', 'M12 5v14');
export const Save = icon(
  'save',
  'M15.2 3a2 2 0 0 1 1.4.6l3.8 3.8a2 2 0 0 1 .6 1.4V19a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z',
  'M17 21v-7a1 1 0 0 0-1-1H8a1 1 0 0 0-1 1v7',
  'M7 3v4a1 1 0 0 0 1 1h7',
);
export const Search = icon('search', 'm21 21-4.34-4.34', { cx: 11, cy: 11, r: 8 });
export const Star = icon(
  'star',
  'M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.123 2.123 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 .294.904l-3.736 3.638a2.123 2.123 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-2.428a2.122 2.122 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.122 2.122 0 0 0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.122 2.122 0 0 0 1.597-1.16z',
);
export const X = icon('x', 'M18 6 6 18', 'm6 6 12 12');
