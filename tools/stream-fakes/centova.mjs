// A Centova-Cast-style status fake: GET "/rpc/USER/streaminfo.get" and the JSON-RPC POST "/rpc"
// (method "getStatus"), fault names "streaminfo" and "rpc". Only the account given by --username
// exists; others get an error answer. `bare: true` (control or --bare) makes streaminfo.get answer
// the station record itself, without the "type"/"data" wrapping. See common.mjs for the control
// endpoint.
//
//   node tools/stream-fakes/centova.mjs --port 2199 --username dj [--song "Artist - Title"] [--audio FILE.mp3]
import { fileURLToPath } from 'node:url';
import { startFake, runCli } from './common.mjs';

export function startCentovaFake({ port, username = 'dj', song = 'Fake Artist - First Song', listeners = 5, title = 'Centova Fake', bare = false, audio = null, audioKbps = 128, controlToken = null } = {}) {
  const state = { username, song, listeners, title, bare: Boolean(bare), cover: '', faults: {} };
  const record = (s) => {
    const [artist, ...rest] = s.song.split(' - ');
    return {
      title: s.title,
      listeners: s.listeners,
      maxlisteners: 100,
      bitrate: '128',
      song: s.song,
      rawmeta: s.song,
      tuneinurl: `http://127.0.0.1/tunein/${s.username}`,
      track: { artist: rest.length ? artist : '', title: rest.length ? rest.join(' - ') : s.song, album: 'Fake Album', imageurl: s.cover },
    };
  };
  const unknown = { type: 'error', error: 'Unknown account' };
  return startFake({
    port,
    state,
    audio,
    audioKbps,
    controlToken,
    route(req, url, body, s) {
      const m = /^\/rpc\/([^/]+)\/streaminfo\.get$/.exec(url.pathname);
      if (m && req.method === 'GET') {
        if (decodeURIComponent(m[1]) !== s.username) return { name: 'streaminfo', body: JSON.stringify(unknown) };
        return { name: 'streaminfo', body: JSON.stringify(s.bare ? record(s) : { type: 'result', data: [record(s)] }) };
      }
      if (url.pathname === '/rpc' && req.method === 'POST') {
        let call;
        try { call = JSON.parse(body); } catch { return { name: 'rpc', status: 400, type: 'text/plain', body: 'Bad request' }; }
        if (call?.method !== 'getStatus' || call?.params?.username !== s.username) return { name: 'rpc', body: JSON.stringify(unknown) };
        return { name: 'rpc', body: JSON.stringify({ type: 'result', data: [record(s)] }) };
      }
      return null;
    },
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runCli(startCentovaFake, process.argv.slice(2));
