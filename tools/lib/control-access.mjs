// Who may use the control endpoint of the development servers (the local service and the stream
// fakes): only a program that started the server and holds its per-run token. A web page the
// user happens to have open cannot: it does not know the token, a request that carries the token
// header from another origin needs a preflight that is never granted, the body must be JSON
// (a form or a plain-text POST needs no preflight, so those types are refused outright), the Host
// must name the server's own loopback address (a name rebound to 127.0.0.1 is refused), and an
// Origin, when sent, must be the server's own.
//
//   const token = controlToken(chosen)       the starter's choice, else 32 random bytes in hex
//   const refusal = controlRefusal(req, { token, port })
//   if (refusal) → answer refusal.status with refusal.reason (and no CORS headers)
//
// The token travels in the header `X-Control-Token`.
import { randomBytes, timingSafeEqual } from 'node:crypto';

export const CONTROL_TOKEN_HEADER = 'x-control-token';

/** The token of one run: the one the starter chose (non-empty), else a fresh random one. */
export function controlToken(chosen = null) {
  if (chosen != null && chosen !== '') return String(chosen);
  return randomBytes(32).toString('hex');
}

const LOOPBACK_NAMES = ['127.0.0.1', 'localhost', '[::1]'];

/** Null when `req` may use the control endpoint, else { status, reason }. */
export function controlRefusal(req, { token, port }) {
  if (req.method !== 'GET' && req.method !== 'POST') return { status: 405, reason: 'only GET and POST' };
  const own = LOOPBACK_NAMES.map((name) => `${name}:${port}`);
  const host = (req.headers.host ?? '').toLowerCase();
  if (!own.includes(host)) return { status: 403, reason: 'the Host is not this server' };
  const origin = req.headers.origin;
  if (origin !== undefined && !own.some((h) => origin.toLowerCase() === `http://${h}`)) {
    return { status: 403, reason: 'requests from other origins are refused' };
  }
  if (!sameText(req.headers[CONTROL_TOKEN_HEADER], token)) return { status: 403, reason: 'missing or wrong control token' };
  if (req.method === 'POST') {
    const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json') return { status: 415, reason: 'the body must be application/json' };
  }
  return null;
}

function sameText(given, expected) {
  if (typeof given !== 'string' || typeof expected !== 'string' || !expected) return false;
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  return a.length === b.length && timingSafeEqual(a, b);
}
