// The level meter in a picture of the desktop, for the end-to-end tests: where the page's meter box
// is, whether the window draws the bars there (while they move), and the bars' blue pixels in the
// picture inside that box and in a ring around it.
import { run } from './harness.mjs';

/** The meter's box in page pixels ({x, y, w, h}) and whether the window draws its bars now. */
export async function meterOnPage(app) {
  return app.execute(`const m = document.querySelector('.meter'); const r = m.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, hostDrawn: m.classList.contains('is-host-drawn') };`);
}

// A bar's colour over the card's white, anywhere between its resting grey and its playing blue at
// the meter's opacity; the card's own icons nearby are blue too, but lie farther out than the ring.
const barBlue = ([r, , b]) => b - r > 40;

/**
 * Counts the bar-blue pixels of `file` inside `box` (device pixels: {x, y, w, h}) and within
 * `ring` pixels outside it.
 */
export async function barPixels(file, box, ring) {
  const [x0, y0] = [Math.floor(box.x) - ring, Math.floor(box.y) - ring];
  const [w, h] = [Math.ceil(box.w) + 2 * ring, Math.ceil(box.h) + 2 * ring];
  const r = await run('convert', [file, '+repage', '-crop', `${w}x${h}+${x0}+${y0}`, '+repage', '-depth', '8', 'txt:-'], {}, 20000);
  let inside = 0, outside = 0;
  for (const [, x, y, ...rgb] of r.stdout.matchAll(/^(\d+),(\d+): \((\d+),(\d+),(\d+)/gm)) {
    if (!barBlue(rgb.map(Number))) continue;
    const [px, py] = [x0 + Number(x), y0 + Number(y)];
    if (px >= box.x - 1 && px < box.x + box.w + 1 && py >= box.y - 1 && py < box.y + box.h + 1) inside++;
    else outside++;
  }
  return { inside, outside };
}

/**
 * Takes pictures with `shoot()` until the bars in `box` have risen and turned blue (more than
 * `least` blue pixels inside); answers the last count and picture.
 */
export async function risenBars(shoot, box, ring, least, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const file = await shoot();
    const bars = await barPixels(file, box, ring);
    if (bars.inside > least || Date.now() > end) return { ...bars, file };
  }
}
