// End-to-end harness: runs the real program on its own virtual display and drives its web view
// through WebKitWebDriver. Everything started here is ended by stop(), by PID.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const defaultBin = process.env.TUNORA_BIN ?? join(repoRoot, 'build-test', 'tunora');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((res, rej) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function portOpen(port) {
  return new Promise((res) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.once('connect', () => { sock.destroy(); res(true); });
    sock.once('error', () => res(false));
  });
}

export async function waitUntil(fn, ms = 10000, what = 'condition', step = 100) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : ''));
    await sleep(step);
  }
}

// Every child still running when a test file's tests are over is ended here, so that a test that
// failed half-way through its set-up never leaves a display or a program behind (nor keeps the
// test file's process waiting on them).
// Only inside the test runner: a benchmark importing the harness would otherwise print a test report.
const liveChildren = new Set();
if (process.env.NODE_TEST_CONTEXT || /\.test\.mjs$/.test(process.argv[1] ?? '')) {
  const { after } = await import('node:test');
  after(async () => {
    await Promise.all([...liveChildren].map((c) => c.kill('SIGKILL', 2000)));
  });
}

/** A child process we own, with its output kept. */
class Child {
  constructor(cmd, args, opts = {}) {
    this.cmd = cmd;
    this.out = '';
    this.proc = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
    this.pid = this.proc.pid;
    this.proc.stdout.on('data', (d) => { this.out += d; });
    this.proc.stderr.on('data', (d) => { this.out += d; });
    this.exited = new Promise((res) => {
      this.proc.on('exit', (code, signal) => res({ code, signal }));
      this.proc.on('error', (error) => res({ code: null, signal: null, error }));
    });
    this.done = false;
    liveChildren.add(this);
    this.exited.then(() => { this.done = true; liveChildren.delete(this); });
  }
  async kill(signal = 'SIGTERM', graceMs = 3000) {
    if (this.done) return this.exited;
    try { process.kill(this.pid, signal); } catch { /* gone */ }
    const timer = sleep(graceMs).then(() => 'timeout');
    if ((await Promise.race([this.exited, timer])) === 'timeout') {
      try { process.kill(this.pid, 'SIGKILL'); } catch { /* gone */ }
    }
    return this.exited;
  }
}

/** Runs a command to its end (ended after timeoutMs); resolves with { code, stdout, stderr }. */
export function run(cmd, args, env = {}, timeoutMs = 20000) {
  return new Promise((res) => {
    execFile(cmd, args, { env: { ...process.env, ...env }, timeout: timeoutMs }, (error, stdout, stderr) => {
      res({ code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr });
    });
  });
}

/** Starts Xvfb on a free display, plus a window manager, compositor and tray host on request. */
export async function startDisplay({ wm = true, compositor = false, tray = false, size = '1280x800x24' } = {}) {
  let display, xvfb;
  for (let attempt = 0; attempt < 20 && !xvfb; attempt++) {
    const n = 100 + Math.floor(Math.random() * 800);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const child = new Child('Xvfb', [`:${n}`, '-screen', '0', size, '-nolisten', 'tcp', '-ac']);
    // The socket appears before the server takes clients: a client started then (openbox) fails
    // to open the display and exits. Ready means a client can connect.
    const ok = await waitUntil(async () => child.done ? 'dead'
      : existsSync(`/tmp/.X11-unix/X${n}`) && (await run('xdpyinfo', ['-display', `:${n}`])).code === 0, 10000, 'Xvfb').catch(() => 'dead');
    if (ok === true) { display = `:${n}`; xvfb = child; } else await child.kill();
  }
  if (!xvfb) throw new Error('could not start Xvfb');
  const env = { ...process.env, DISPLAY: display };
  const children = [xvfb];
  const x = (cmd, ...args) => run(cmd, args, { DISPLAY: display });
  let trayChild = null;
  const startTray = async () => {
    trayChild = new Child('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true', '--expand', 'true', '--transparent', 'false'], { env });
    children.push(trayChild);
    await waitUntil(async () => (await x('xdotool', 'search', '--class', 'trayer')).stdout.trim() !== '', 30000, 'trayer');
  };
  try {
    if (wm) {
      let wmChild = new Child('openbox', ['--sm-disable'], { env });
      children.push(wmChild);
      // Generous: a loaded machine can take many seconds to start the window manager. A window
      // manager that ended on its own during start-up is started again, twice at most.
      let restarts = 0;
      await waitUntil(async () => {
        if (wmChild.done) {
          const said = wmChild.out.trim();
          if (restarts++ >= 2) throw new Error(`openbox ended: ${said}`);
          console.error(`harness: openbox ended during start-up (${said}); starting it again`);
          wmChild = new Child('openbox', ['--sm-disable'], { env });
          children.push(wmChild);
          return false;
        }
        return (await x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')).stdout.includes('window id');
      }, 30000, 'openbox');
    }
    if (compositor) children.push(new Child('xcompmgr', ['-n'], { env }));
    if (tray) await startTray();
  } catch (e) {
    for (const c of children.reverse()) await c.kill('SIGTERM', 2000);
    throw e;
  }
  return {
    display,
    env,
    x,
    get tray() { return trayChild; },
    startTray,
    async stopTray() { if (trayChild) await trayChild.kill(); },
    async stop() {
      for (const c of children.reverse()) await c.kill('SIGTERM', 2000);
    },
  };
}

class WebDriver {
  constructor(base, session) { this.base = base; this.session = session; }
  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = json.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`);
    }
    return json.value;
  }
}

const ELEMENT = 'element-6066-11e4-a23f-4a5d4a5d4a5d';

// Presses the contact popup's skip button as soon as the popup is in the document (a mutation
// observer's callback runs before anything else can reach the page), then stops watching and
// leaves a mark the harness waits for.
const DISMISS_CONTACT_POPUP = `
  const observer = new MutationObserver(() => skip());
  const skip = () => {
    const button = document.querySelector('.contact-skip');
    if (!button) return;
    button.click();
    observer.disconnect();
    window.__e2eContactDismissed = true;
  };
  observer.observe(document.body, { childList: true, subtree: true });
  skip();`;

// The contact popup will not come (or has come and gone): an address was saved before, or the
// dismissing observer closed it and no popup layer is left.
const CONTACT_POPUP_SETTLED = `
  if (localStorage.getItem('emailProvided') === 'true') return true;
  return window.__e2eContactDismissed === true && !document.querySelector('.contact-layer');`;

// The banner request has had its answer: the strip is shown, or (an empty list) the request is
// complete in the page's resource timing. A failed request is seen on the console instead.
const BANNER_STRIP_SHOWN = `return document.querySelector('.banner-strip') !== null`;
const BANNER_REQUEST_ANSWERED = `
  return performance.getEntriesByType('resource').some((e) => new URL(e.name).pathname === '/api/banners' && e.responseEnd > 0);`;

/**
 * A stand-in default web browser in `home` (a desktop entry that the desktop's default-handler
 * lookup finds for http and https), which records each address it is asked to open.
 * Returns { opened() }: the addresses so far, in order.
 */
export function standInBrowser(home) {
  const record = join(home, 'opened.txt');
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  const script = join(home, 'stand-in-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, 'stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n');
  return { opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []) };
}

/**
 * Starts the program on its own display and opens a WebDriver session on its main view.
 * Options: bin, args, home (kept between runs when given), wm, compositor, tray, env, webdriver (default true),
 * loaded ('complete' by default; 'interactive' for pages whose load event waits on a live stream in
 * an audio element, which the web view holds back for as long as the stream loads).
 *
 * The test gets a settled page: the layout it keeps, whatever the moment the service answered.
 * - contactPopup: 'dismiss' (default) closes the page's contact popup, which covers the whole window
 *   1.5 s after start, with its skip button the moment it appears, and waits until it has come
 *   and gone (or will not come: an address was saved in an earlier run); 'keep' leaves it to the test.
 * - banners: what the service's banner answer is, waited for since the strip moves the card up:
 *   'shown' (default: the strip appears, or the request fails as it does without a service),
 *   'none' (an empty list: the answer arrives and nothing moves), 'ignore' (no wait: the test
 *   holds the answer back or does not care).
 * - settle: false skips both waits (a test that meets a dialog of the page's first).
 * accessibility: true publishes the program's accessibility tree (off otherwise: no test but
 * those that read it needs the accessibility bus).
 */
export async function startProgram(opts = {}) {
  const { bin = defaultBin, wm = true, compositor = false, tray = false, env: extraEnv = {}, webdriver = true } = opts;
  const home = opts.home ?? mkdtempSync(join(tmpdir(), 'tunora-home-'));
  mkdirSync(home, { recursive: true });
  const runtime = join(home, '.runtime');
  mkdirSync(runtime, { recursive: true });
  chmodSync(runtime, 0o700);
  const display = opts.display ?? await startDisplay({ wm, compositor, tray });
  const ownsDisplay = !opts.display;
  const inspectorPort = await freePort();
  const env = {
    ...process.env,
    DISPLAY: display.display,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CACHE_HOME: join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ...extraEnv,
  };
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  // accessibility: the toolkit and the web view publish their trees on the session's
  // accessibility bus (the test gives the program a session bus of its own).
  if (opts.accessibility) {
    delete env.NO_AT_BRIDGE;
    delete env.GTK_A11Y;
  }
  const started = Date.now();
  const program = new Child(bin, opts.args ?? [], { env });
  const app = {
    bin, home, display: display.display, screen: display, pid: program.pid, started,
    exited: program.exited,
    output: () => program.out,
    program,
    x: (cmd, ...args) => display.x(cmd, ...args),
    async waitForOutput(re, ms = 10000) {
      return waitUntil(() => { const m = program.out.match(re); return m ?? false; }, ms, `output ${re}`);
    },
    waitFor: (fn, ms, what) => waitUntil(fn, ms, what),
    /** Waits until no transition or animation of the page's is running (the level meter's
     * motion is drawn frame by frame by a script and does not count). */
    async animationsDone(ms = 15000) {
      const running = () => this.execute(`return document.getAnimations().filter((a) => a.playState === 'running')
        .map((a) => (a.transitionProperty ?? a.animationName) + ' on ' + (a.effect?.target?.className?.baseVal ?? a.effect?.target?.className))`);
      return waitUntil(async () => (await running()).length === 0, ms, "the page's transitions to end")
        .catch(async (e) => { throw new Error(`${e.message}; still running: ${(await running()).join(', ')}`); });
    },
    driver: null,
    driverChild: null,
    async execute(script, args = []) {
      return this.driver.cmd('POST', '/execute/sync', { script, args });
    },
    async executeAsync(script, args = []) {
      return this.driver.cmd('POST', '/execute/async', { script, args });
    },
    /** Calls window.__TUNORA_IPC__.invoke(name, args); resolves with {ok} or {err}. */
    async invoke(name, args = {}) {
      return this.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__TUNORA_IPC__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
        [name, args]);
    },
    async find(css) {
      const v = await this.driver.cmd('POST', '/element', { using: 'css selector', value: css });
      return v[ELEMENT] ?? Object.values(v)[0];
    },
    async findAll(css) {
      const v = await this.driver.cmd('POST', '/elements', { using: 'css selector', value: css });
      return v.map((e) => e[ELEMENT] ?? Object.values(e)[0]);
    },
    async click(el) {
      const id = typeof el === 'string' ? await this.find(el) : el;
      return this.driver.cmd('POST', `/element/${id}/click`, {});
    },
    /** Types text into an element as the keyboard would. */
    async sendKeys(el, text) {
      const id = typeof el === 'string' ? await this.find(el) : el;
      return this.driver.cmd('POST', `/element/${id}/value`, { text });
    },
    async text(el) {
      const id = typeof el === 'string' ? await this.find(el) : el;
      return this.driver.cmd('GET', `/element/${id}/text`);
    },
    async screenshot(file) {
      const b64 = await this.driver.cmd('GET', '/screenshot');
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, Buffer.from(b64, 'base64'));
      return file;
    },
    /** Screenshot of the program's X window as the desktop shows it (compositor included). */
    async windowShot(file) {
      mkdirSync(dirname(file), { recursive: true });
      const id = await this.windowId();
      const r = await display.x('import', '-window', 'root', '-crop', await this.geometry(id), file);
      if (r.code !== 0) throw new Error(`import failed: ${r.stderr}`);
      return file;
    },
    /**
     * The page as the web view renders it (pageFile) and the window as the desktop shows it
     * (file, compositor included). The desktop's copy can lag seconds behind the page on a busy
     * machine (at first it may show no page at all), so the window is shot again until the first
     * present element of `probes` (CSS selectors: something opaque that tells the scene from the
     * one before) looks the same in both, within `tolerance` of its pixels. False if it never did.
     */
    async sceneShot(file, pageFile, probes, tolerance = 0.02) {
      await this.screenshot(pageFile);
      const [w, h, x, y] = await this.execute(`
        const el = arguments[0].map((css) => document.querySelector(css)).find(Boolean);
        const r = el ? el.getBoundingClientRect() : { width: 0, height: 0, left: 0, top: 0 };
        return [r.width, r.height, r.left, r.top].map(Math.round);`, [[probes].flat()]);
      if (!(w > 0 && h > 0)) throw new Error(`no element of ${probes} is on the page`);
      const crop = `${w}x${h}+${x}+${y}`;
      for (let i = 0; i < 40; i++) {
        await this.windowShot(file);
        await display.x('mogrify', '+repage', file);
        const diff = await display.x('compare', '-metric', 'AE', '-fuzz', '8%', `${file}[${crop}]`, `${pageFile}[${crop}]`, 'null:');
        if (Number.parseFloat(diff.stderr) <= w * h * tolerance) return true;
        await sleep(500);
      }
      return false;
    },
    async windowId() {
      return waitUntil(async () => {
        const r = await display.x('xdotool', 'search', '--pid', String(program.pid), '--name', '^Tunora$');
        const ids = r.stdout.trim().split('\n').filter(Boolean);
        // The tray icon's window matches too (name search ignores case): it carries _XEMBED_INFO.
        const kept = [];
        for (const id of ids) {
          const p = await display.x('xprop', '-id', id, '_XEMBED_INFO');
          if (!/_XEMBED_INFO\(/.test(p.stdout)) kept.push(id);
        }
        return kept.pop();
      }, 30000, 'the program window');
    },
    async geometry(id) {
      const r = await display.x('xdotool', 'getwindowgeometry', '--shell', id);
      const v = Object.fromEntries(r.stdout.trim().split('\n').map((l) => l.split('=')));
      return `${v.WIDTH}x${v.HEIGHT}+${v.X}+${v.Y}`;
    },
    async stop() {
      if (this.driverChild) {
        await this.driver?.cmd('DELETE', '', undefined).catch(() => {});
        await this.driverChild.kill();
      }
      await program.kill('SIGTERM', 3000);
      if (ownsDisplay) await display.stop();
    },
  };

  if (!webdriver) return app;
  try {
    await waitUntil(async () => {
      if (program.done) throw new Error(`the program exited early:\n${program.out}`);
      return portOpen(inspectorPort);
    }, 30000, 'the inspector server');
    const driverPort = await freePort();
    app.driverChild = new Child('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], { env });
    await waitUntil(() => portOpen(driverPort), 30000, 'WebKitWebDriver');
    const base = `http://127.0.0.1:${driverPort}`;
    const res = await fetch(`${base}/session`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      // With loaded: 'interactive' the session must not wait for the load event either.
      body: JSON.stringify({ capabilities: opts.loaded === 'interactive' ? { alwaysMatch: { pageLoadStrategy: 'none' } } : {} }),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`new session failed: ${JSON.stringify(json)}`);
    app.driver = new WebDriver(base, json.value.sessionId);
    const ready = opts.loaded === 'interactive' ? ['interactive', 'complete'] : ['complete'];
    // The web view shows about:blank (already "complete") until the app's page starts loading.
    await waitUntil(async () => ready.includes(await app.execute(
      "return location.href === 'about:blank' ? 'loading' : document.readyState")), 30000, 'the page to load');
    if (opts.contactPopup !== 'keep') await app.execute(DISMISS_CONTACT_POPUP);
    if (opts.settle !== false) await settle(app, opts);
  } catch (e) {
    const out = program.out;
    await app.stop();
    throw new Error(`${e.message}\n--- program output ---\n${out}`);
  }
  return app;
}

/** Waits until the page's layout is the one it keeps (see startProgram's options). */
async function settle(app, { contactPopup = 'dismiss', banners = 'shown' } = {}) {
  if (banners === 'shown') {
    await waitUntil(async () => /^CONSOLE ERROR Error fetching banners:/m.test(app.output())
      || app.execute(BANNER_STRIP_SHOWN), 30000, 'the banner strip (or the banner request to fail)');
  } else if (banners === 'none') {
    await waitUntil(() => app.execute(BANNER_REQUEST_ANSWERED), 30000, 'the answer to the banner request');
  }
  if (contactPopup !== 'keep') await waitUntil(() => app.execute(CONTACT_POPUP_SETTLED), 30000, 'the contact popup to come and go');
}
