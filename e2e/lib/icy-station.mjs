// A radio station for end-to-end tests that sends a local audio file without end at about its
// own bit rate, as stations do, with the stream's own titles (a metadata block every `metaint`
// bytes, its bit rate in icy-br) to a client that asks with "Icy-MetaData: 1". It keeps count of
// its connections.
//
//   const station = await startIcyStation({ audio: buffer, contentType: 'audio/mpeg', seconds: 12, title: 'A - B' })
//   station.url                the stream address
//   station.setTitle('A - C')  the next block carries it
//   station.open()             connections open now;  station.requests  each request's headers
//   await station.close()
import http from 'node:http';

/** One metadata block: a length byte (times 16), then the text padded with NULs. */
function metadataBlock(title) {
  if (title === null) return Buffer.alloc(1);
  const text = Buffer.from(`StreamTitle='${title}';`, 'utf8');
  const blocks = Math.ceil(text.length / 16);
  const out = Buffer.alloc(1 + blocks * 16);
  out[0] = blocks;
  text.copy(out, 1);
  return out;
}

export async function startIcyStation({ audio, contentType, seconds, title = null, metaint = 8000 }) {
  const bytesPerSecond = Math.ceil(audio.length / seconds);
  const kbits = Math.round((bytesPerSecond * 8) / 1000);
  let current = title;
  let open = 0;
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.headers);
    const withTitles = req.headers['icy-metadata'] === '1' && title !== null;
    res.writeHead(200, {
      'Content-Type': contentType,
      'Cache-Control': 'no-cache',
      ...(withTitles ? { 'icy-metaint': String(metaint), 'icy-name': 'Test', 'icy-br': String(kbits) } : {}),
    });
    open++;
    let at = 0;            // position in the file
    let untilBlock = metaint;
    let sentTitle = null;  // a block repeats the title only when it changed
    const send = (length) => {
      const parts = [];
      while (length > 0) {
        const take = Math.min(length, audio.length - at, withTitles ? untilBlock : Infinity);
        parts.push(audio.subarray(at, at + take));
        at = (at + take) % audio.length;
        length -= take;
        if (!withTitles) continue;
        untilBlock -= take;
        if (untilBlock === 0) {
          parts.push(metadataBlock(current === sentTitle ? null : current));
          sentTitle = current;
          untilBlock = metaint;
        }
      }
      res.write(Buffer.concat(parts));
    };
    send(bytesPerSecond * 2); // a burst on connect, as servers send
    const timer = setInterval(() => send(Math.ceil(bytesPerSecond / 10)), 100);
    res.on('close', () => { clearInterval(timer); open--; });
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/stream`;
  return {
    url,
    requests,
    open: () => open,
    setTitle(next) { current = next; },
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(resolve);
    }),
  };
}
