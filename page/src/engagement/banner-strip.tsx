// The banner strip in the card's banner slot: the banner shown, as a link that opens in a new
// window (the desktop shell hands it to the user's browser), and the two step buttons while more
// than one banner is held.
import { ChevronLeft, ChevronRight } from '../icons';
import type { Banner } from '../types';
import type { BannerCarousel } from './banners';

/** The address when it is an absolute http(s) one; anything else is not used. */
export function webAddress(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const { protocol } = new URL(value);
    return protocol === 'http:' || protocol === 'https:' ? value : null;
  } catch {
    return null;
  }
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

export function BannerStrip({ carousel }: { carousel: BannerCarousel }) {
  const list = carousel.list.value;
  const banner = list[carousel.index.value];
  const several = list.length > 1;
  return (
    <div class="banner-strip">
      {several && (
        <button type="button" class="banner-step banner-prev" aria-label="Prethodni baner" onClick={() => carousel.step(-1)}>
          <ChevronLeft size={16} />
        </button>
      )}
      <div class="banner-area">{banner && <BannerLink banner={banner} />}</div>
      {several && (
        <button type="button" class="banner-step banner-next" aria-label="Sledeći baner" onClick={() => carousel.step(1)}>
          <ChevronRight size={16} />
        </button>
      )}
    </div>
  );
}

function BannerLink({ banner }: { banner: Banner }) {
  const image = webAddress(banner.imageUrl);
  // Named by the banner's title, so that the link has a name even without its image.
  const name = text(banner.title) ?? text(banner.alt) ?? 'Banner';
  return (
    <a class="banner-link" href={webAddress(banner.linkUrl) ?? '#'} target="_blank" rel="noopener noreferrer" aria-label={name}>
      {image && (
        <img
          class="banner-image"
          src={image}
          alt={text(banner.alt) ?? text(banner.title) ?? 'Banner'}
          title={text(banner.title)}
        />
      )}
    </a>
  );
}
