import { describe, expect, it } from 'vitest';
import { normalizeUrl } from './url';

describe('normalizeUrl', () => {
  it.each([
    ['192.168.1.100:8000/stream', 'http://192.168.1.100:8000/stream'],
    ['  HTTPS://Radio.Example/Live  ', 'HTTPS://Radio.Example/Live'],
    ['Http://x.example', 'Http://x.example'],
    ['https://x.example/', 'https://x.example/'],
    ['   ', ''],
    ['', ''],
    ['ftp://x.example', 'http://ftp://x.example'],
    ['httpx.example', 'http://httpx.example'],
    [null, null],
    [undefined, undefined],
    [42, 42],
  ])('%j → %j', (input, expected) => {
    expect(normalizeUrl(input)).toBe(expected);
  });
});
