// The three chip voices drawn live: a level meter with the note and noise for each voice,
// and beside it a scope of each voice's wave drawn from its registers (tone period, noise
// period, volume or envelope, mixer) at its true frequency over kScopeSeconds. The scope is
// a picture of what the registers ask the chip for, not the rendered sound: the envelope's
// shape is not known here (a voice on the envelope is drawn at full level, in its colour),
// and the noise is a 17-bit shift register run from the window's start.
const kNoteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
export const kScopeSeconds = 0.01;
const kRowHeight = 36;
const kTop = 10;
const kColours = {volume: '#6cf', envelope: '#c8f'};

export function noteOf(period, clock) {
  if (period <= 0 || !clock) return '---';
  const n = Math.round(12 * Math.log2(clock / (16 * period) / 440)) + 69;
  if (n < 0 || n > 127) return '---';
  return `${kNoteNames[n % 12]}${Math.floor(n / 12) - 1}`;
}

function clear(canvas) {
  const g = canvas.getContext('2d');
  g.fillStyle = '#0a0a0a';
  g.fillRect(0, 0, canvas.width, canvas.height);
  return g;
}

// Meters: voices as PlayerLibrary.voices gives them (or null), clock in Hz.
export function drawMeters(canvas, voices, clock) {
  const g = clear(canvas);
  if (!voices) return;
  g.font = '14px monospace';
  voices.forEach((v, i) => {
    const y = kTop + i * kRowHeight;
    const level = v.envelope ? 15 : v.volume;
    const audible = (v.toneOn || v.noiseOn) && level > 0;
    g.fillStyle = v.envelope ? kColours.envelope : kColours.volume;
    g.fillRect(30, y, audible ? (level / 15) * 140 : 0, 22);
    g.fillStyle = '#ccc';
    g.fillText('ABC'[i], 8, y + 16);
    g.fillText(`${v.toneOn ? noteOf(v.tone, clock) : '---'} ${v.noiseOn ? `n${v.noise}` : ''}` +
               `${v.envelope ? ' env' : ''}`, 180, y + 16);
  });
}

// The voice's output (0 or 1) at the starts of `columns` equal steps of kScopeSeconds from
// `start` seconds, and whether it changes within each step: {high: [], edge: []}.
export function voiceWave(v, clock, start, columns) {
  const dt = kScopeSeconds / columns;
  const toneHalf = (8 * Math.max(1, v.tone)) / clock;     // seconds between tone edges
  const noiseStep = (16 * Math.max(1, v.noise)) / clock;  // seconds between register clocks
  let lfsr = 1;
  let noiseGate = 1;
  let noiseClocks = 0;
  const high = [];
  const edge = [];
  let last = -1;
  for (let x = 0; x <= columns; x++) {
    const t = x * dt;
    const toneBit = v.toneOn ? Math.floor((start + t) / toneHalf) % 2 === 0 ? 1 : 0 : 1;
    let noiseEdges = 0;
    if (v.noiseOn) {
      for (const until = Math.floor(t / noiseStep); noiseClocks < until; noiseClocks++) {
        const feedback = (lfsr ^ (lfsr >> 2)) & 1;
        lfsr = (lfsr >> 1) | (feedback << 16);
        if (feedback === 0) {
          noiseGate ^= 1;
          noiseEdges++;
        }
      }
    }
    const out = toneBit & (v.noiseOn ? noiseGate : 1);
    if (x > 0) {
      const toneEdges = v.toneOn ? Math.floor((start + t) / toneHalf) - Math.floor((start + t - dt) / toneHalf) : 0;
      edge.push(out !== last || toneEdges > 1 || noiseEdges > 1 || (toneEdges > 0 && noiseEdges > 0));
      high.push(last);
    }
    last = out;
  }
  return {high, edge};
}

// Scope: each voice's wave over kScopeSeconds ending at `seconds` (the time played).
export function drawScope(canvas, voices, clock, seconds) {
  const g = clear(canvas);
  if (!voices || !clock) return;
  const left = 16;
  const columns = canvas.width - left - 4;
  const start = Math.max(0, seconds - kScopeSeconds);
  g.font = '11px monospace';
  voices.forEach((v, i) => {
    const y = kTop + i * kRowHeight;
    const level = v.envelope ? 15 : v.volume;
    const height = (level / 15) * 22;
    const base = y + 22;
    g.fillStyle = '#ccc';
    g.fillText('ABC'[i], 3, base - 6);
    g.fillStyle = '#333';
    g.fillRect(left, base, columns, 1);
    if (level === 0) return;
    const {high, edge} = voiceWave(v, clock, start, columns);
    g.fillStyle = v.envelope ? kColours.envelope : kColours.volume;
    for (let x = 0; x < columns; x++) {
      if (edge[x]) {
        g.fillRect(left + x, base - height, 1, height + 1);  // changes within the column
      } else {
        g.fillRect(left + x, high[x] ? base - height : base, 1, 1);
      }
    }
  });
  g.fillStyle = '#777';
  g.fillText(`${kScopeSeconds * 1000} ms, from the registers`, left, canvas.height - 4);
}
