// Reading the WAV files the native programs write: the chunks of a RIFF/WAVE file and the
// samples of its data chunk (16-bit PCM, little-endian).
import {readFileSync} from 'node:fs';

// The file's chunks in order: [{id, offset (of the chunk's data), size}].
export function riffChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('not a WAV file');
  const chunks = [];
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    chunks.push({id: tag(at), offset: at + 8, size});
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// The samples of a 16-bit PCM WAV file (Int16Array, interleaved when stereo).
export function wavSamples(path) {
  const bytes = readFileSync(path);
  const data = riffChunks(bytes).find((chunk) => chunk.id === 'data');
  if (!data) throw new Error(`${path}: no data chunk`);
  const copy = new Uint8Array(bytes.subarray(data.offset, data.offset + data.size));
  return new Int16Array(copy.buffer, 0, copy.length >> 1);
}
