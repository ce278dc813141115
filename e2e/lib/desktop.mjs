// What an X11 desktop (Xvfb with openbox) says about the program's window: its state, whether it
// is in front, its icon.
import { waitUntil } from './harness.mjs';

/** The window's state as the window manager keeps it. */
export async function windowState(app) {
  const id = await app.windowId();
  const state = (await app.x('xprop', '-id', id, '_NET_WM_STATE')).stdout;
  const active = (await app.x('xprop', '-root', '_NET_ACTIVE_WINDOW')).stdout.match(/0x[0-9a-f]+/)?.[0];
  // Bottom to top; docks stay above every ordinary window.
  const stacking = [];
  for (const w of (await app.x('xprop', '-root', '_NET_CLIENT_LIST_STACKING')).stdout.match(/0x[0-9a-f]+/g) ?? []) {
    if (!(await app.x('xprop', '-id', w, '_NET_WM_WINDOW_TYPE')).stdout.includes('_NET_WM_WINDOW_TYPE_DOCK')) stacking.push(w);
  }
  return {
    minimized: state.includes('_NET_WM_STATE_HIDDEN'),
    viewable: (await app.x('xwininfo', '-id', id)).stdout.includes('IsViewable'),
    focused: active !== undefined && Number(active) === Number(id),
    onTop: stacking.length > 0 && Number(stacking.at(-1)) === Number(id),
  };
}

/** True when the window is shown, focused and on top; throws with the state seen otherwise. */
export async function inFront(app) {
  const s = await windowState(app);
  if (!s.minimized && s.viewable && s.focused && s.onTop) return true;
  throw new Error(`window state ${JSON.stringify(s)}`);
}

/** Minimizes the window with the page's own button. */
export async function minimize(app) {
  await app.click('.minimize-button');
  await waitUntil(async () => (await windowState(app)).minimized, 8000, 'the window to minimize');
}

/** The window's icons (_NET_WM_ICON): [{ width, height, argb: [ARGB32 values] }]. */
export async function windowIcons(app) {
  const r = await app.x('xprop', '-id', await app.windowId(), '-notype', '32c', '_NET_WM_ICON');
  const values = (r.stdout.split('=')[1] ?? '').split(',').map((v) => Number(v.trim())).filter((v) => !Number.isNaN(v));
  const icons = [];
  for (let i = 0; i + 2 <= values.length;) {
    const [width, height] = values.slice(i, i + 2);
    icons.push({ width, height, argb: values.slice(i + 2, i + 2 + width * height) });
    i += 2 + width * height;
  }
  return icons;
}

/** Windows of the program that carry _XEMBED_INFO: X11 tray icons. */
export async function xembedWindows(app) {
  const found = [];
  const ids = (await app.x('xdotool', 'search', '--pid', String(app.pid))).stdout.trim().split('\n').filter(Boolean);
  for (const id of ids) {
    if (/_XEMBED_INFO\(/.test((await app.x('xprop', '-id', id, '_XEMBED_INFO')).stdout)) found.push(id);
  }
  return found;
}
