// The engagement features' views on the screen, one module the screen loads once the features
// have started: the banner strip in the card's banner slot and the contact popup.
export { BannerStrip } from './banner-strip';
export { ContactPopup } from './contact-popup';
