// A real Icecast 2 server on 127.0.0.1 for end-to-end tests, fed by ezstream with a locally made
// MP3 that loops without end. Everything lives in a temporary folder: the server's configuration
// (written here), its logs, the audio and ezstream's configuration (mode 600: ezstream refuses a
// file that others can write). Passwords are made afresh for each run.
//
//   const ice = await startIcecast({ mounts: ['live'] });   (audio: an MP3 of one's own instead of the tone)
//   ice.url                       http://127.0.0.1:PORT
//   ice.mountUrl('live')          the stream address
//   await ice.setSong('live', 'Artist - Title')
//   await ice.stats()             the parsed /status-json.xsl
//   await ice.stop()
import { spawn } from 'node:child_process';
import http from 'node:http';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { freePort, run, waitUntil, sleep } from './harness.mjs';

const xml = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** A short MP3 (stereo tones, 128 kbit/s) made with sox and lame; reused within one folder. */
export async function makeTestMp3(dir, seconds = 12) {
  const mp3 = join(dir, 'tone.mp3');
  if (existsSync(mp3)) return mp3;
  const wav = join(dir, 'tone.wav');
  const sox = await run('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', wav, 'synth', String(seconds), 'sine', '220-880', 'sine', '330', 'gain', '-12']);
  if (sox.code !== 0) throw new Error(`sox failed: ${sox.stderr}`);
  const lame = await run('lame', ['--quiet', '-b', '128', '--cbr', wav, mp3]);
  if (lame.code !== 0) throw new Error(`lame failed: ${lame.stderr}`);
  rmSync(wav);
  return mp3;
}

class Proc {
  constructor(cmd, args) {
    this.out = '';
    this.proc = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.pid = this.proc.pid;
    this.proc.stdout.on('data', (d) => { this.out += d; });
    this.proc.stderr.on('data', (d) => { this.out += d; });
    this.done = false;
    this.exited = new Promise((res) => this.proc.on('exit', (code, signal) => { this.done = true; res({ code, signal }); }));
  }
  async kill() {
    if (this.done) return;
    try { process.kill(this.pid, 'SIGTERM'); } catch { return; }
    if (await Promise.race([this.exited.then(() => true), sleep(3000).then(() => false)])) return;
    try { process.kill(this.pid, 'SIGKILL'); } catch { /* gone */ }
    await this.exited;
  }
}

export async function startIcecast({ mounts = ['live'], name = 'Tunora Test Radio', description = 'Best of the test tones', genre = 'Test', audio = null } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tunora-icecast-'));
  const logdir = join(dir, 'log');
  mkdirSync(logdir);
  const asRoot = process.getuid?.() === 0;
  if (asRoot) {
    // Icecast started as root drops to icecast2 before it opens its logs.
    chmodSync(dir, 0o755);
    const uid = Number(execFileSync('id', ['-u', 'icecast2']).toString());
    const gid = Number(execFileSync('id', ['-g', 'icecast2']).toString());
    chownSync(logdir, uid, gid);
  }
  const port = await freePort();
  const sourcePassword = randomBytes(12).toString('hex');
  const adminPassword = randomBytes(12).toString('hex');

  const config = join(dir, 'icecast.xml');
  writeFileSync(config, `<icecast>
  <location>127.0.0.1</location>
  <admin>tests@127.0.0.1</admin>
  <hostname>127.0.0.1</hostname>
  <limits>
    <clients>50</clients><sources>${mounts.length + 2}</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>${sourcePassword}</source-password>
    <relay-password>${randomBytes(12).toString('hex')}</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>${adminPassword}</admin-password>
  </authentication>
  <listen-socket><port>${port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  ${mounts.map((m) => `<mount type="normal"><mount-name>/${xml(m)}</mount-name><charset>UTF-8</charset></mount>`).join('\n  ')}
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>${xml(logdir)}</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security>
    <chroot>0</chroot>
    ${asRoot ? '<changeowner><user>icecast2</user><group>icecast</group></changeowner>' : ''}
  </security>
</icecast>
`, { mode: 0o600 });

  const mp3 = audio ?? await makeTestMp3(dir);
  const children = [];
  const server = new Proc('icecast2', ['-c', config]);
  children.push(server);
  const url = `http://127.0.0.1:${port}`;
  const stats = async () => (await fetch(`${url}/status-json.xsl`)).json();
  const sources = (json) => [json.icestats?.source ?? []].flat();

  const stop = async () => {
    for (const c of children.reverse()) await c.kill();
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    await waitUntil(async () => {
      if (server.done) throw new Error(`icecast2 exited: ${server.out}`);
      return (await fetch(`${url}/status-json.xsl`)).ok;
    }, 15000, 'icecast2 to listen');

    for (const mount of mounts) {
      const cfg = join(dir, `ezstream-${mount}.xml`);
      writeFileSync(cfg, `<ezstream>
  <servers><server>
    <hostname>127.0.0.1</hostname><port>${port}</port><password>${sourcePassword}</password><tls>None</tls>
    <reconnect_attempts>5</reconnect_attempts>
  </server></servers>
  <streams><stream>
    <mountpoint>/${xml(mount)}</mountpoint><format>MP3</format><public>No</public>
    <stream_name>${xml(name)}</stream_name><stream_genre>${xml(genre)}</stream_genre>
    <stream_description>${xml(description)}</stream_description><stream_bitrate>128</stream_bitrate>
  </stream></streams>
  <intakes><intake><type>file</type><filename>${xml(mp3)}</filename><stream_once>No</stream_once></intake></intakes>
  <metadata><no_updates>Yes</no_updates></metadata>
</ezstream>
`, { mode: 0o600 });
      chmodSync(cfg, 0o600);
      children.push(new Proc('ezstream', ['-c', cfg]));
    }
    await waitUntil(async () => {
      const feeder = children.slice(1).find((c) => c.done);
      if (feeder) throw new Error(`ezstream exited: ${feeder.out}`);
      const listed = sources(await stats()).map((s) => new URL(s.listenurl).pathname);
      return mounts.every((m) => listed.includes(`/${m}`));
    }, 15000, 'the mounts to go live');
  } catch (e) {
    const log = existsSync(join(logdir, 'error.log')) ? readFileSync(join(logdir, 'error.log'), 'utf8').slice(-3000) : '';
    await stop();
    throw new Error(`${e.message}\n--- icecast error.log ---\n${log}`);
  }

  return {
    url,
    port,
    dir,
    mountUrl: (mount) => `${url}/${mount}`,
    stats,
    /** The status entry of one mount. */
    async source(mount) {
      return sources(await stats()).find((s) => new URL(s.listenurl).pathname === `/${mount}`);
    },
    /** Sets a mount's current song through the admin interface; resolves once the status shows it. */
    async setSong(mount, song) {
      // Without a charset Icecast reads MP3 metadata as ISO-8859-1. The mounts themselves keep
      // UTF-8 (see <charset> above); with Icecast's default ISO-8859-1, characters beyond it would
      // show in the status as character references such as "&#263;".
      const q = new URLSearchParams({ mount: `/${mount}`, mode: 'updinfo', song, charset: 'UTF-8' });
      const res = await fetch(`${url}/admin/metadata?${q}`, {
        headers: { Authorization: `Basic ${Buffer.from(`admin:${adminPassword}`).toString('base64')}` },
      });
      if (!res.ok) throw new Error(`metadata update failed: ${res.status} ${await res.text()}`);
      await waitUntil(async () => (await this.source(mount))?.title === song, 5000, `the song "${song}" on /${mount}`);
    },
    /** The server's access log: one line per request, with its User-Agent. */
    accessLog() {
      const file = join(logdir, 'access.log');
      return existsSync(file) ? readFileSync(file, 'utf8') : '';
    },
    stop,
  };
}

/** An endless MP3 stream (a tone made in `dir`) sent at about its own bit rate, as a radio station sends it. */
export async function startLoopStream(dir) {
  const mp3 = readFileSync(await makeTestMp3(dir, 4));
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Cache-Control': 'no-cache' });
    let at = 0;
    const send = () => {
      const end = at + 4000;
      const chunk = end <= mp3.length ? mp3.subarray(at, end) : Buffer.concat([mp3.subarray(at), mp3.subarray(0, end - mp3.length)]);
      at = end % mp3.length;
      res.write(chunk);
    };
    for (let i = 0; i < 8; i++) send();
    const timer = setInterval(send, 250);
    res.on('close', () => clearInterval(timer));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/live`,
    stop: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}
