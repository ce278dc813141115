// The page's outline icons: 24-unit drawings stroked 2 units wide with round caps and
// joins, in the current text colour, at the size asked for (24 unless given). Each icon is its
// list of shapes: a string is a path's data, an object a circle (it has r) or a rounded rectangle.
// The svg carries the classes "icon" and "icon-<name>" beside the caller's own, and is hidden
// from assistive technology (every icon sits beside a text or inside a labelled control).
// Here are the icons of the first frame (the card) and of the engagement views; those only the
// side panels and the station form draw are in panels/icons.ts, which loads with them.
type Circle = { cx: number; cy: number; r: number };
type Rect = { x: number; y: number; width: number; height: number; rx: number };
type Shape = string | Circle | Rect;

export interface IconProps {
  size?: number;
  class?: string;
}

export function icon(name: string, ...shapes: Shape[]) {
  return ({ size = 24, class: extra }: IconProps) => (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      class={extra ? `icon icon-${name} ${extra}` : `icon icon-${name}`}
      aria-hidden="true"
    >
      {shapes.map((s) => (typeof s === 'string' ? <path d={s} /> : 'r' in s ? <circle {...s} /> : <rect {...s} />))}
    </svg>
  );
}

export const ChevronLeft = icon('chevron-left', 'm15 18-6-6 6-6');
export const ChevronRight = icon('chevron-right', 'm9 18 6-6-6-6');
export const Heart = icon(
  'heart',
  'M2 9.5a5.5 5.5 0 0 1 9.591-3.676.56.56 0 0 0 .818 0A5.49 5.49 0 0 1 22 9.5c0 2.29-1.5 4-3 5.5l-5.492 5.313a2 2 0 0 1-3 .019L5 15c-1.5-1.5-3-3.2-3-5.5',
);
export const History = icon('history', 'M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8', 'M3 3v5h5', 'M12 7v5l4 2');
export const ListMusic = icon('list-music', 'M16 5H3', 'M11 12H3', 'M11 19H3', 'M21 16V5', { cx: 18, cy: 16, r: 3 });
export const Mic = icon('mic', 'M12 19v3', 'M19 10v2a7 7 0 0 1-14 0v-2', { x: 9, y: 2, width: 6, height: 13, rx: 3 });
export const Pause = icon('pause', { x: 14, y: 3, width: 5, height: 18, rx: 1 }, { x: 5, y: 3, width: 5, height: 18, rx: 1 });
export const Play = icon('play', 'M5 5a2 2 0 0 1 3.008-1.728l11.997 6.998a2 2 0 0 1 .003 3.458l-12 7A2 2 0 0 1 5 19z');
export const Radio = icon(
  'radio',
  'M16.247 7.761a6 6 0 0 1 0 8.478',
  'M19.075 4.933a10 10 0 0 1 0 14.134',
  'M4.925 19.067a10 10 0 0 1 0-14.134',
  'M7.753 16.239a6 6 0 0 1 0-8.478',
  { cx: 12, cy: 12, r: 2 },
);
export const RefreshCw = icon(
  'refresh-cw',
  'M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8',
  'M21 3v5h-5',
  'M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16',
  'M8 16H3v5',
);
export const SkipBack = icon(
  'skip-back',
  'M17.971 4.285A2 2 0 0 1 21 6v12a2 2 0 0 1-3.029 1.715l-9.997-5.998a2 2 0 0 1-.003-3.432z',
  'M3 20V4',
);
export const SkipForward = icon(
  'skip-forward',
  'M21 4v16',
  'M6.029 4.285A2 2 0 0 0 3 6v12a2 2 0 0 0 3.029 1.715l9.997-5.998a2 2 0 0 0 .003-3.432z',
);
export const Users = icon(
  'users',
  'M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2',
  'M16 3.128a4 4 0 0 1 0 7.744',
  'M22 21v-2a4 4 0 0 0-3-3.87',
  { cx: 9, cy: 7, r: 4 },
);
export const Volume2 = icon(
  'volume-2',
  'M11 4.702a.705.705 0 0 0-1.203-.498L6.413 7.587A1.4 1.4 0 0 1 5.416 8H3a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h2.416a1.4 1.4 0 0 1 .997.413l3.383 3.384A.705.705 0 0 0 11 19.298z',
  'M16 9a5 5 0 0 1 0 6',
  'M19.364 18.364a9 9 0 0 0 0-12.728',
);
export const Zap = icon(
  'zap',
  'M15.914 4a1.5 1.5 0 00-2.474-1.561l-9 9A1.5 1.5 0 005.5 14h4.002a.5.5 0 01.471.666L8.086 20a1.5 1.5 0 002.475 1.56l9-9A1.5 1.5 0 0018.5 10h-3.997a.5.5 0 01-.472-.667z',
);
