// Values from a remote answer (the service's directory, a stream server's status) turned into the
// types the page works with, at the point where the answer is read: text stays text, a finite
// number becomes its text (a count may stay a number), and an object, list or flag where text
// belongs counts as missing. Views never see a remote value that is not already of its type.

/** A member bag of a remote answer, read loosely. */
export type Fields = Record<string, unknown>;

/**
 * The first value that is non-empty text or a non-zero finite number (given as its decimal text),
 * else the fallback. Like a truthiness test (absent, null, false, 0 and "" count as missing),
 * except that objects, lists and true count as missing too: they are not text.
 */
export function firstText(fallback: string, ...values: unknown[]): string {
  for (const v of values) {
    if (typeof v === 'string' && v !== '') return v;
    if (typeof v === 'number' && Number.isFinite(v) && v !== 0) return String(v);
  }
  return fallback;
}

/** As firstText, but a number is kept as the number it is (listener counts are shown grouped). */
export function firstCount(fallback: string, ...values: unknown[]): string | number {
  for (const v of values) {
    if (typeof v === 'string' && v !== '') return v;
    if (typeof v === 'number' && Number.isFinite(v) && v !== 0) return v;
  }
  return fallback;
}

/** A record inside an answer: the value when it is an object that is not a list, else an empty one. */
export function fieldsOf(value: unknown): Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}
