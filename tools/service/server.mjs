// A local stand-in for Tunora's service API, for development and tests. Listens on 127.0.0.1 only.
//
//   node tools/service/server.mjs [--port 47801] [--data FILE] [--directory FILE.json]
//                                 [--origin ORIGIN ...]
//   (the control token: $TUNORA_CONTROL_TOKEN when set, else a fresh one; printed on the ready line)
//   --data       JSON file keeping submissions, usage events and contact addresses (memory only without)
//   --directory  JSON file { stations?: [...], banners?: [...] } replacing the development directory
//   --origin     another page origin to allow (repeatable)
//
//   import { startService } from './tools/service/server.mjs';
//   const service = await startService({ port: 0, dataFile, stations, banners, origins, controlToken });
//   service.url                       'http://127.0.0.1:PORT'
//   service.controlToken              the token /_control asks for (the one given, else a fresh one)
//   service.requests                  every request seen: { method, path, headers, rawHeaders, body, time }
//                                     (body is the raw text; preflights included, /_control not)
//   service.requestsTo(PATH, METHOD?) the requests to one path (preflights only when METHOD is 'OPTIONS')
//   service.openRequests(PATH)        how many requests to one path are still unanswered with their
//                                     connection open (a 'hang' fault keeps them so until the client leaves)
//   service.data                      { submissions, events, contacts }, as kept in the data file
//   service.control.fail(ENDPOINT, FAULT)   FAULT: { status: N, body? } · 'not-json' · { delay: MS } ·
//                                     'hang' · 'reset' · null (answer normally again); ENDPOINT is one of
//                                     stations, banners, submit, track, contact, or '*' for all five
//   service.control.setDirectory({ stations?, banners? })    replaces what GET /api/stations|banners give
//   service.control.clear()           forgets the recorded requests (not the data file)
//   service.close()
//
// Endpoints: GET /api/stations → { stations }, GET /api/banners → { success: true, banners },
// POST /api/stations/submit, POST /api/track, POST /api/license/contact (JSON bodies). CORS for the
// page's origins (tunora://localhost, the development server, plus --origin/`origins`), preflight
// included. Submissions, usage events and contact addresses are appended to the data file, which is
// rewritten atomically (temporary file + rename) after each change, so nothing is lost between runs.
// "{base}" in a directory's texts is replaced with the service's own URL; /static/NAME.svg serves
// small placeholder images for logos and banners.
//
// The same control over HTTP, for a service run from the command line, to the holder of the run's
// token only (header X-Control-Token; see tools/lib/control-access.mjs for what else is checked):
//   GET  /_control   → { faults, directory, data, requests }
//   POST /_control   application/json { faults?: { ENDPOINT: FAULT|null }, stations?, banners?, clear?: true }
import { createServer } from 'node:http';
import { existsSync, readFileSync, renameSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { controlRefusal, controlToken as makeControlToken } from '../lib/control-access.mjs';

export const DEFAULT_ORIGINS = ['tunora://localhost', 'http://127.0.0.1:5175', 'http://localhost:5175'];

export const ENDPOINTS = {
  stations: ['GET', '/api/stations'],
  banners: ['GET', '/api/banners'],
  submit: ['POST', '/api/stations/submit'],
  track: ['POST', '/api/track'],
  contact: ['POST', '/api/license/contact'],
};

/** The development directory: local stream addresses (an Icecast on :8000, the fakes on :8010/:8020). */
export const DEFAULT_STATIONS = [
  { _id: 'st1', id: 1, name: 'Tunora Test Radio', streamUrl: 'http://127.0.0.1:8000/live', apiUrl: 'http://127.0.0.1:8000', apiType: 'icecast', genre: 'TEST', quality: '128k MP3', accent: 'rgba(59, 130, 246, 0.4)', listeners: 12, country: 'Srbija', featured: true, logoUrl: '{base}/static/logo-1.svg' },
  { _id: 'st2', id: 2, name: 'Shoutcast Fake', streamUrl: '127.0.0.1:8010/stream', apiUrl: '127.0.0.1:8010', apiType: 'shoutcast', genre: 'POP', quality: '128k MP3', accent: 'rgba(16, 185, 129, 0.4)', listeners: '—', country: 'Srbija', logoImage: '{base}/static/logo-2.svg' },
  { _id: 'st3', id: 3, name: 'Centova Fake', streamUrl: 'http://127.0.0.1:8020/stream', apiUrl: 'http://127.0.0.1:8020', apiType: 'centova', username: 'tunora', genre: 'ROCK', quality: '64k AAC', accent: 'rgba(236, 72, 153, 0.4)', listeners: 3, country: 'Hrvatska' },
];

export const DEFAULT_BANNERS = [
  { imageUrl: '{base}/static/banner-1.svg', linkUrl: 'https://tunora.app/', alt: 'Tunora', title: 'Tunora radio' },
  { imageUrl: '{base}/static/banner-2.svg', title: 'Drugi baner' },
];

const NOT_JSON_BODY = '<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>';

/**
 * Starts the service. Options: port (0 = any free port), host, dataFile (null = memory only),
 * stations, banners, origins (added to the defaults), log (a function for one line per request).
 */
export function startService({ port = 0, host = '127.0.0.1', dataFile = null, stations = DEFAULT_STATIONS, banners = DEFAULT_BANNERS, origins = [], log = null, controlToken = null } = {}) {
  const token = makeControlToken(controlToken);
  const allowed = new Set([...DEFAULT_ORIGINS, ...origins]);
  const requests = [];
  const open = new Set();
  const faults = {};
  const directory = { stations, banners };
  const data = loadData(dataFile);
  const sockets = new Set();
  let base = '';
  let listening = 0;

  const persist = () => {
    if (!dataFile) return;
    mkdirSync(dirname(dataFile), { recursive: true });
    const tmp = `${dataFile}.${process.pid}.tmp`;
    writeFileSync(tmp, JSON.stringify(data, null, 2) + '\n');
    renameSync(tmp, dataFile);
  };

  const control = {
    fail(endpoint, fault) {
      const names = endpoint === '*' ? Object.keys(ENDPOINTS) : [endpoint];
      for (const name of names) {
        if (!(name in ENDPOINTS)) throw new Error(`unknown endpoint ${name}`);
        if (fault == null) delete faults[name];
        else faults[name] = fault;
      }
    },
    setDirectory(change = {}) {
      if ('stations' in change) directory.stations = change.stations;
      if ('banners' in change) directory.banners = change.banners;
    },
    clear() { requests.length = 0; },
    state: () => ({ faults, directory: expand(directory), data, requests }),
  };

  const expand = (value) => JSON.parse(JSON.stringify(value).replaceAll('{base}', base));

  const server = createServer(async (req, res) => {
    const body = await readBody(req);
    const url = new URL(req.url, 'http://service');
    if (url.pathname === '/_control') {
      // No CORS headers here: no page is meant to read or drive the control endpoint.
      const answer = (status, type, text) => {
        res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', 'Content-Length': Buffer.byteLength(text) });
        res.end(text);
      };
      const refusal = controlRefusal(req, { token, port: listening });
      if (refusal) return answer(refusal.status, 'text/plain', refusal.reason);
      if (req.method === 'POST') {
        try {
          const change = JSON.parse(body || '{}');
          if (!change || typeof change !== 'object' || Array.isArray(change)) throw new Error('the body is not a JSON object');
          for (const [name, fault] of Object.entries(change.faults ?? {})) control.fail(name, fault);
          control.setDirectory(change);
          if (change.clear) control.clear();
        } catch (e) {
          return answer(400, 'text/plain', String(e));
        }
      }
      return answer(200, 'application/json; charset=utf-8', JSON.stringify(control.state()));
    }
    const origin = req.headers.origin;
    const cors = {};
    if (origin && allowed.has(origin)) {
      cors['Access-Control-Allow-Origin'] = origin;
      cors.Vary = 'Origin';
    }
    const reply = (status, type, text, extra = {}) => {
      res.writeHead(status, { ...cors, 'Content-Type': type, 'Cache-Control': 'no-store', 'Content-Length': Buffer.byteLength(text), ...extra });
      res.end(text);
    };
    const json = (status, value) => reply(status, 'application/json; charset=utf-8', JSON.stringify(value));

    const entry = { method: req.method, path: req.url, headers: { ...req.headers }, rawHeaders: [...req.rawHeaders], body, time: Date.now() };
    requests.push(entry);
    open.add(entry);
    res.on('close', () => open.delete(entry));
    log?.(`${req.method} ${req.url} ${origin ?? '-'}`);

    if (req.method === 'OPTIONS') {
      return reply(204, 'text/plain', '', {
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type',
        'Access-Control-Max-Age': '600',
      });
    }

    const staticMatch = req.method === 'GET' && /^\/static\/([a-z0-9-]+)\.svg$/.exec(url.pathname);
    if (staticMatch) return reply(200, 'image/svg+xml', placeholderSvg(staticMatch[1]));

    const name = Object.keys(ENDPOINTS).find((n) => ENDPOINTS[n][1] === url.pathname);
    if (!name) return json(404, { success: false, message: 'Not found' });
    if (req.method !== ENDPOINTS[name][0]) return json(405, { success: false, message: 'Method not allowed' });

    const fault = faults[name];
    if (fault === 'hang') return;
    if (fault === 'reset') return req.socket.destroy();
    if (fault && typeof fault === 'object' && fault.delay) await new Promise((r) => setTimeout(r, fault.delay));
    if (res.destroyed) return;
    if (fault === 'not-json') return reply(200, 'text/html', NOT_JSON_BODY);
    if (fault && typeof fault === 'object' && fault.status) return reply(fault.status, 'text/plain', fault.body ?? 'Internal Server Error');

    const [status, answer] = handle(name, body, req, data, expand(directory));
    if (status >= 200 && status < 300 && name !== 'stations' && name !== 'banners') persist();
    return json(status, answer);
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const actual = server.address().port;
      listening = actual;
      base = `http://${host}:${actual}`;
      resolvePromise({
        url: base,
        port: actual,
        controlToken: token,
        requests,
        data,
        control,
        /** Requests to one endpoint (preflights excluded unless method is given). */
        requestsTo: (path, method = null) => requests.filter((r) => r.path.split('?')[0] === path && (method ? r.method === method : r.method !== 'OPTIONS')),
        openRequests: (path) => [...open].filter((r) => r.path.split('?')[0] === path).length,
        close: () => new Promise((r) => { for (const s of sockets) s.destroy(); server.close(() => r()); }),
      });
    });
  });
}

/** The answer of one endpoint; records what is kept. Returns [status, value]. */
function handle(name, body, req, data, directory) {
  if (name === 'stations') return [200, { stations: directory.stations }];
  if (name === 'banners') return [200, { success: true, banners: directory.banners }];

  let value;
  try {
    value = JSON.parse(body);
  } catch {
    return [400, { success: false, message: 'Body is not JSON' }];
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return [400, { success: false, message: 'Body is not a JSON object' }];
  const meta = { receivedAt: new Date().toISOString(), userAgent: req.headers['user-agent'] ?? null, origin: req.headers.origin ?? null };

  if (name === 'track') {
    data.events.push({ ...meta, body: value });
    return [200, { success: true }];
  }
  if (name === 'contact') {
    if (typeof value.installationId !== 'string' || !value.installationId || typeof value.email !== 'string' || !value.email.includes('@')) {
      return [400, { success: false, message: 'installationId and email are required' }];
    }
    data.contacts.push({ ...meta, body: value });
    return [200, { success: true }];
  }
  // submit
  if (typeof value.name !== 'string' || !value.name.trim() || typeof value.streamUrl !== 'string' || !value.streamUrl.trim()) {
    return [400, { success: false, message: 'Naziv i stream URL su obavezni' }];
  }
  const known = [...directory.stations, ...data.submissions.map((s) => s.body)].some((s) => s.streamUrl === value.streamUrl);
  if (known) return [409, { success: false, message: 'Stanica sa ovim stream URL-om već postoji' }];
  data.submissions.push({ ...meta, body: value });
  return [200, { success: true, message: 'Stanica je poslata na pregled' }];
}

function loadData(file) {
  const empty = { submissions: [], events: [], contacts: [] };
  if (!file || !existsSync(file)) return empty;
  const stored = JSON.parse(readFileSync(file, 'utf8'));
  return { ...empty, ...stored };
}

function readBody(req) {
  return new Promise((resolveBody) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolveBody(Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolveBody(Buffer.concat(chunks).toString('utf8')));
  });
}

function placeholderSvg(name) {
  let hue = 0;
  for (const ch of name) hue = (hue * 31 + ch.charCodeAt(0)) % 360;
  const wide = name.startsWith('banner');
  const [w, h] = wide ? [320, 80] : [128, 128];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    `<rect width="100%" height="100%" fill="hsl(${hue},60%,45%)"/>` +
    `<text x="50%" y="55%" font-family="sans-serif" font-size="20" fill="#fff" text-anchor="middle">${name}</text></svg>`;
}

function parseArgs(argv) {
  const out = { origin: [] };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    i++;
    if (key === 'origin') out.origin.push(value);
    else out[key] = value;
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = parseArgs(process.argv.slice(2));
  const directory = args.directory ? JSON.parse(readFileSync(args.directory, 'utf8')) : {};
  const service = await startService({
    port: args.port ? Number(args.port) : 47801,
    dataFile: args.data ? resolve(args.data) : null,
    stations: directory.stations ?? DEFAULT_STATIONS,
    banners: directory.banners ?? DEFAULT_BANNERS,
    origins: args.origin,
    log: (line) => console.log(line),
    controlToken: process.env.TUNORA_CONTROL_TOKEN,
  });
  console.log(`service listening on ${service.url} (control token ${service.controlToken})`);
  const stop = async () => { await service.close(); process.exit(0); };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
