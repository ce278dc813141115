// A station directory's entries as the page holds them (the service's answer to /api/stations).
import { firstCount, firstText, type Fields } from './remote-values';
import type { Station } from './types';

/** The members the page reads as text; a directory entry's value of another type becomes text here. */
const TEXT_MEMBERS = ['streamUrl', 'apiUrl', 'apiType', 'username', 'genre', 'quality', 'accent', 'country'] as const;

/**
 * Directory entries as the page holds them: every member kept as received, except that `id` is the
 * entry's own (non-empty text or a non-zero number) or its 1-based position, `logo` the first
 * address among `logo`, `logoUrl`, `logoImage` and `image` or null, and the members the page reads
 * have their types: `name` (always) and the other texts as text, a number becoming its text and
 * anything else the empty text; `listeners` a number or text, else the empty text; `featured` a
 * flag. Entries that are no records are left out.
 */
export function normalizeDirectory(entries: readonly unknown[]): Station[] {
  const list: Station[] = [];
  entries.forEach((entry, i) => {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return;
    const e = entry as Fields;
    const station: Fields = {
      ...e,
      name: firstText('', e.name),
      id: firstCount('', e.id) || i + 1,
      logo: firstAddress(e.logo, e.logoUrl, e.logoImage, e.image),
    };
    for (const member of TEXT_MEMBERS) if (member in e) station[member] = firstText('', e[member]);
    if ('listeners' in e) station.listeners = e.listeners === 0 ? 0 : firstCount('', e.listeners);
    if ('featured' in e) station.featured = Boolean(e.featured);
    list.push(station as Station);
  });
  return list;
}

/** The first non-empty text, else null. */
function firstAddress(...values: unknown[]): string | null {
  return (values.find((v) => typeof v === 'string' && v !== '') as string | undefined) ?? null;
}
