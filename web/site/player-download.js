// The player's "Download WAV": a tune rendered whole in the page by the library as a 16-bit
// WAV file (the npm package's writer, laid out as libsndfile writes one, so that the file is
// the one `ymtool render` writes for the same settings), with the settings the page's
// switches choose. The file's texts are the tune's own, or for a tune that carries none the
// name it is shown by.
import {wavFile} from './tarnwhistle/core.js';

// A RIFF file's sizes are 32-bit: past 4 GiB the download is refused (an RF64 file that
// large would not fit the page's memory anyway), rather than written with a size that wraps.
const kWavMaxBytes = 0xFFFFFFFF + 8;  // the RIFF size field counts all but 8 bytes
const wavBytes = (sampleCount) => 12 + 8 + 16 + 8 + 2 * sampleCount;  // texts aside

const kBlockFrames = 65536;

function minutes(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Renders `bytes` with settings `s` (PlayerLibrary.open's) into a WAV file: {file, name}.
// `entry` is the playlist entry ({name, memberCount, memberName, title, author}); `shown`
// the name the page shows it by. Throws an Error with a message for the user when the
// tune cannot be opened or the file would be too large.
export function renderWav(lib, entry, s, shown, softwareText) {
  const opened = lib.open(entry.bytes, s);
  if (!opened.tune) throw new Error(opened.message);
  const tune = opened.tune;
  try {
    const length = lib.length(tune);
    if (wavBytes(length * s.channels) > kWavMaxBytes) {
      throw new Error(`${minutes(length / s.rate)} is longer than a WAV file can hold (4 GiB): ` +
                      'choose fewer loops.');
    }
    let samples;
    try {
      samples = new Int16Array(length * s.channels);
    } catch {
      throw new Error(`not enough memory for ${minutes(length / s.rate)} of sound: choose fewer loops.`);
    }
    for (let done = 0; done < length;) {
      const block = lib.render16(tune, kBlockFrames, s.channels);
      if (block.length === 0) break;
      samples.set(block, done * s.channels);
      done += block.length / s.channels;
    }
    const texts = entry.title || entry.author
        ? {title: lib.text(tune, 'title'), artist: lib.text(tune, 'author'),
           comment: lib.text(tune, 'comment')}
        : {title: shown};
    texts.software = softwareText;
    const base = (entry.memberCount > 1 && entry.memberName ? entry.memberName : entry.name)
        .replace(/^.*\//, '').replace(/\.[^.]*$/, '');
    return {file: wavFile({sampleRate: s.rate, channels: s.channels, samples, texts}),
            name: `${base || 'tune'}.wav`};
  } finally {
    lib.close(tune);
  }
}
