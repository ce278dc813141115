// Shared plumbing of the stream-status fakes: a server on 127.0.0.1 that records every request
// (method, path, User-Agent, body), answers faults on request, serves an optional looping audio
// stream, and takes changes through a small control endpoint, from the holder of the run's token
// only (header X-Control-Token; see tools/lib/control-access.mjs for what else is checked):
//
//   GET  /_control            the fake's state and the requests it has seen
//   POST /_control            application/json: { song?, listeners?, faults?: { NAME: FAULT|null }, clear?: true }
//
// The token is the starter's choice (`controlToken`; from the command line $TUNORA_CONTROL_TOKEN),
// else a fresh one; the handle has it as `controlToken` and the command line prints it.
//
// FAULT is one of: { status: N, body?: TEXT } · { delayMs: N } (the usual answer, N ms late) ·
// "not-json" (200 with an HTML body) · "hang" (never answers) · "reset" (drops the connection).
// Each recorded request gets `answeredAt` once its answer is sent. `clear` forgets the recorded requests. The audio
// stream's fault name is "stream", and only "hang" applies to it: every stream connection stays
// open but gets nothing more (a server or network path gone quiet) until the fault is cleared.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { controlRefusal, controlToken as makeControlToken } from '../lib/control-access.mjs';

/**
 * Starts a fake. `route(req, url, body, state)` returns a route name (for faults) and an answer
 * { status?, type?, body } or null for 404. Resolves with a handle: url, port, state, requests,
 * update(change), close().
 */
export function startFake({ port = 0, host = '127.0.0.1', state, route, audio = null, audioKbps = 128, controlToken = null }) {
  const token = makeControlToken(controlToken);
  let listening = 0;
  const requests = [];
  const sockets = new Set();
  const audioBytes = audio ? readFileSync(audio) : null;

  const update = (change = {}) => {
    if (change.clear) requests.length = 0;
    for (const key of Object.keys(state)) if (key in change && key !== 'faults') state[key] = change[key];
    for (const [name, fault] of Object.entries(change.faults ?? {})) state.faults[name] = fault;
    return state;
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://fake');
    const body = await readBody(req);
    if (url.pathname === '/_control') {
      const refusal = controlRefusal(req, { token, port: listening });
      if (refusal) return send(res, refusal.status, 'text/plain', refusal.reason);
      if (req.method === 'POST') {
        try {
          const change = JSON.parse(body || '{}');
          if (!change || typeof change !== 'object' || Array.isArray(change)) throw new Error('the body is not a JSON object');
          update(change);
        } catch (e) {
          return send(res, 400, 'text/plain', String(e));
        }
      }
      return send(res, 200, 'application/json', JSON.stringify({ state, requests }));
    }
    const record = { method: req.method, path: req.url, userAgent: req.headers['user-agent'] ?? null, accept: req.headers.accept ?? null, body, time: Date.now(), answeredAt: null };
    requests.push(record);
    res.on('finish', () => { record.answeredAt = Date.now(); });

    if (url.pathname === '/stream' && audioBytes) return streamAudio(res, audioBytes, audioKbps, () => state.faults.stream === 'hang');

    const answer = route(req, url, body, state);
    if (!answer) return send(res, 404, 'text/plain', 'Not Found');
    const fault = state.faults[answer.name];
    if (fault === 'hang') return;
    if (fault === 'reset') return req.socket.destroy();
    if (fault && typeof fault === 'object' && 'delayMs' in fault) {
      const timer = setTimeout(() => send(res, answer.status ?? 200, answer.type ?? 'application/json', answer.body), fault.delayMs);
      res.on('close', () => clearTimeout(timer));
      return;
    }
    if (fault === 'not-json') return send(res, 200, 'text/html', '<html><body><h1>Service temporarily unavailable</h1></body></html>');
    if (fault && typeof fault === 'object') return send(res, fault.status ?? 500, 'text/plain', fault.body ?? 'Internal Server Error');
    return send(res, answer.status ?? 200, answer.type ?? 'application/json', answer.body);
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const actual = server.address().port;
      listening = actual;
      resolve({
        port: actual,
        controlToken: token,
        url: `http://${host}:${actual}`,
        state,
        requests,
        update,
        close: () => new Promise((r) => { for (const s of sockets) s.destroy(); server.close(() => r()); }),
      });
    });
  });
}

function readBody(req) {
  return new Promise((resolve) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { data += c; });
    req.on('end', () => resolve(data));
    req.on('error', () => resolve(data));
  });
}

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-cache', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

/**
 * The audio file, looped without end at about its own bit rate (a few seconds ahead at first);
 * nothing is sent while `quiet()` holds, and the bytes it held back are not sent later.
 */
function streamAudio(res, bytes, kbps, quiet) {
  res.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Cache-Control': 'no-cache', 'icy-br': String(kbps) });
  const perSecond = (kbps * 1000) / 8;
  const started = Date.now();
  const lead = 4 * perSecond;
  let sent = 0;
  let offset = 0;
  const pump = () => {
    const due = lead + ((Date.now() - started) / 1000) * perSecond;
    if (quiet()) {
      sent = due;
      return;
    }
    while (sent < due) {
      const chunk = bytes.subarray(offset, Math.min(bytes.length, offset + 4096));
      offset = (offset + chunk.length) % bytes.length;
      sent += chunk.length;
      if (!res.write(chunk)) break;
    }
  };
  pump();
  const timer = setInterval(pump, 100);
  // The response, not the request, tells when the listener's connection is gone.
  const stop = () => clearInterval(timer);
  res.on('close', stop);
  res.on('error', stop);
}

/** `--name value` pairs of a command line. */
export function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith('--')) out[argv[i].slice(2)] = argv[i + 1]?.startsWith('--') || argv[i + 1] === undefined ? true : argv[++i];
  }
  return out;
}

/** Runs a fake from the command line until SIGINT/SIGTERM. */
export async function runCli(start, argv) {
  const args = parseArgs(argv);
  const fake = await start({ ...args, port: args.port ? Number(args.port) : 0, controlToken: process.env.TUNORA_CONTROL_TOKEN });
  console.log(`listening on ${fake.url} (control token ${fake.controlToken})`);
  const stop = async () => { await fake.close(); process.exit(0); };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
