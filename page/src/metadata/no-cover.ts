/** What the page records when no cover address is known (NowPlaying's `cover` is typed as text). */
export const NO_COVER = '';
