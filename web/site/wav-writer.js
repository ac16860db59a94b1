// A 16-bit PCM WAV file laid out as libsndfile writes one (so that the page's download is
// the same file as `ymtool render` writes for the same settings): "RIFF" size "WAVE", a
// 16-byte "fmt " chunk, a "LIST" "INFO" chunk with the texts (INAM title, IART artist, ICMT
// comment, ISFT software, in that order; empty ones left out; each text's bytes, a zero and
// a padding zero up to an even size, the size field counting both), then "data".
// Texts are byte arrays (Uint8Array; the library's texts are UTF-8).
// A RIFF file's sizes are 32-bit: wavBytes() tells the size first, and wavFile refuses
// a file past 4 GiB rather than write a size that wraps.

const kInfoIds = [['title', 'INAM'], ['artist', 'IART'], ['comment', 'ICMT'], ['software', 'ISFT']];

// The bytes of a WAV file of `sampleCount` 16-bit samples, texts aside.
export const wavBytes = (sampleCount) => 12 + 8 + 16 + 8 + 2 * sampleCount;
export const kWavMaxBytes = 0xFFFFFFFF + 8;  // the RIFF size field counts all but 8 bytes

// samples: Int16Array (interleaved when stereo). Returns the file as a Uint8Array.
export function wavFile({rate, channels, samples, texts = {}}) {
  const infos = kInfoIds.filter(([key]) => texts[key] && texts[key].length > 0)
      .map(([key, id]) => ({id, bytes: texts[key], size: (texts[key].length + 2) & ~1}));
  const listSize = infos.length ? 4 + infos.reduce((sum, info) => sum + 8 + info.size, 0) : 0;
  const dataSize = samples.length * 2;
  const total = 12 + 8 + 16 + (listSize ? 8 + listSize : 0) + 8 + dataSize;
  if (total > kWavMaxBytes) throw new RangeError('longer than a WAV file can hold (4 GiB)');
  const file = new Uint8Array(total);
  const view = new DataView(file.buffer);
  let at = 0;
  const tag = (text) => {
    for (let i = 0; i < 4; i++) file[at + i] = text.charCodeAt(i);
    at += 4;
  };
  const u32 = (value) => { view.setUint32(at, value, true); at += 4; };
  const u16 = (value) => { view.setUint16(at, value, true); at += 2; };
  tag('RIFF'); u32(total - 8); tag('WAVE');
  tag('fmt '); u32(16);
  u16(1);                     // PCM
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);   // bytes per second
  u16(channels * 2);          // bytes per sample frame
  u16(16);                    // bits per sample
  if (listSize) {
    tag('LIST'); u32(listSize); tag('INFO');
    for (const info of infos) {
      tag(info.id); u32(info.size);
      file.set(info.bytes, at);  // the zero and the padding are already there
      at += info.size;
    }
  }
  tag('data'); u32(dataSize);
  new Int16Array(file.buffer, at, samples.length).set(samples);  // little-endian hosts
  return file;
}
