// A Shoutcast-style stream server fake: "/stats?json=1" (the JSON status) and "/7.html" (the
// plain status line), fault names "stats" and "7.html". See common.mjs for the control endpoint.
//
//   node tools/stream-fakes/shoutcast.mjs --port 8010 [--song "Artist - Title"] [--audio FILE.mp3]
import { fileURLToPath } from 'node:url';
import { startFake, runCli } from './common.mjs';

export function startShoutcastFake({ port, song = 'Fake Artist - First Song', listeners = 7, title = 'Shoutcast Fake', audio = null, audioKbps = 128, controlToken = null } = {}) {
  const state = { song, listeners, peak: listeners, max: 500, bitrate: '128', title, faults: {} };
  return startFake({
    port,
    state,
    audio,
    audioKbps,
    controlToken,
    route(req, url, body, s) {
      s.peak = Math.max(Number(s.peak) || 0, Number(s.listeners) || 0);
      if (req.method !== 'GET') return null;
      if (url.pathname === '/stats' && url.searchParams.get('json') === '1') {
        return {
          name: 'stats',
          body: JSON.stringify({
            currentlisteners: s.listeners,
            peaklisteners: s.peak,
            maxlisteners: s.max,
            uniquelisteners: s.listeners,
            averagetime: 120,
            servergenre: 'Test',
            serverurl: 'http://127.0.0.1/',
            servertitle: s.title,
            songtitle: s.song,
            streamhits: 1,
            streamstatus: 1,
            backupstatus: 0,
            streampath: '/stream',
            streamuptime: 60,
            bitrate: s.bitrate,
            content: 'audio/mpeg',
            version: '2.6.1.777 (posix(linux x64))',
          }),
        };
      }
      if (url.pathname === '/7.html') {
        return {
          name: '7.html',
          type: 'text/html',
          body: `<html><meta http-equiv="Pragma" content="no-cache"></head><body>${s.listeners},1,${s.peak},${s.max},${s.listeners},${s.bitrate},${s.song}</body></html>`,
        };
      }
      return null;
    },
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runCli(startShoutcastFake, process.argv.slice(2));
