// Generated music for the demo's streams: a short loop (a chord progression played as an arpeggio
// over a bass line) synthesised here as 16-bit stereo PCM and encoded to MP3 with lame, so that
// each station sounds different and nothing needs to be downloaded.
//
//   await makeLoopMp3(file, { root: 57, tempo: 96, progression: [[0,4,7],[5,9,12],...], timbre: 'soft' })
import { writeFileSync, rmSync } from 'node:fs';
import { execFile } from 'node:child_process';

const RATE = 44100;

const TIMBRES = {
  // Relative strengths of the first harmonics and how fast a note dies away (per second).
  soft: { harmonics: [1, 0.35, 0.12], decay: 3.5 },
  bright: { harmonics: [1, 0.6, 0.4, 0.25, 0.15], decay: 5 },
  bell: { harmonics: [1, 0, 0.5, 0, 0.3, 0.2], decay: 2.2 },
  pluck: { harmonics: [1, 0.7, 0.45, 0.3, 0.2, 0.1], decay: 7 },
};

const hz = (midi) => 440 * 2 ** ((midi - 69) / 12);

/** Adds one note to the two channels, starting at `at` seconds. */
function addNote(left, right, { midi, at, length, gain, pan, timbre }) {
  const { harmonics, decay } = TIMBRES[timbre];
  const start = Math.floor(at * RATE);
  const count = Math.min(Math.floor(length * RATE), left.length - start);
  const f = hz(midi);
  const lGain = gain * Math.cos(((pan + 1) * Math.PI) / 4);
  const rGain = gain * Math.sin(((pan + 1) * Math.PI) / 4);
  for (let i = 0; i < count; i++) {
    const t = i / RATE;
    // 5 ms attack, exponential decay, 20 ms release at the end of the note.
    const env = Math.min(1, t / 0.005) * Math.exp(-decay * t) * Math.min(1, (count - i) / (0.02 * RATE));
    let v = 0;
    for (let h = 0; h < harmonics.length; h++) if (harmonics[h]) v += harmonics[h] * Math.sin(2 * Math.PI * f * (h + 1) * t);
    left[start + i] += v * env * lGain;
    right[start + i] += v * env * rGain;
  }
}

/** A WAV file's bytes for two channels of samples in [-1, 1]. */
function wavBytes(left, right) {
  const frames = left.length;
  const buf = Buffer.alloc(44 + frames * 4);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + frames * 4, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(2, 22);
  buf.writeUInt32LE(RATE, 24);
  buf.writeUInt32LE(RATE * 4, 28);
  buf.writeUInt16LE(4, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i++) {
    // tanh keeps chords that add up past full scale from clipping hard.
    buf.writeInt16LE(Math.round(Math.tanh(left[i]) * 32000), 44 + i * 4);
    buf.writeInt16LE(Math.round(Math.tanh(right[i]) * 32000), 46 + i * 4);
  }
  return buf;
}

/**
 * Writes an MP3 (128 kbit/s CBR) of the loop: each chord of `progression` (semitones above
 * `root`, a MIDI note number) lasts one bar of four beats, arpeggiated in eighths with the bass
 * on each beat's first half. Resolves with the file's path.
 */
export async function makeLoopMp3(file, { root = 57, tempo = 100, progression, timbre = 'soft', bars = 2 }) {
  const beat = 60 / tempo;
  const seconds = progression.length * bars * 4 * beat;
  const left = new Float32Array(Math.ceil(seconds * RATE));
  const right = new Float32Array(left.length);
  let at = 0;
  for (const chord of progression) {
    for (let bar = 0; bar < bars; bar++) {
      for (let step = 0; step < 8; step++) {
        const tone = chord[[0, 1, 2, 1, 2, 3, 2, 1][step] % chord.length] + (step === 5 ? 12 : 0);
        addNote(left, right, { midi: root + 12 + tone, at: at + step * beat / 2, length: beat * 1.5, gain: 0.22, pan: step % 2 ? 0.4 : -0.4, timbre });
      }
      for (let b = 0; b < 4; b++) {
        addNote(left, right, { midi: root - 12 + chord[0], at: at + b * beat, length: beat * 0.9, gain: 0.3, pan: 0, timbre: 'soft' });
      }
      at += 4 * beat;
    }
  }
  const wav = `${file}.wav`;
  writeFileSync(wav, wavBytes(left, right));
  try {
    await new Promise((resolve, reject) => {
      execFile('lame', ['--quiet', '-b', '128', '--cbr', wav, file], (error, _out, stderr) => (error ? reject(new Error(`lame failed: ${stderr || error.message}`)) : resolve()));
    });
  } finally {
    rmSync(wav, { force: true });
  }
  return file;
}
