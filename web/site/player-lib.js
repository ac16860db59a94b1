// The npm package `tarnwhistle` (the same files the tarball ships, unpacked into
// tarnwhistle/ beside this page), wrapped for the player page: tunes opened from bytes with
// the page's settings, their facts and texts, float and 16-bit rendering, seeking, the chip
// voices.
import {TarnwhistleError, load} from './tarnwhistle/index.js';

const kLayouts = ['ABC', 'ACB', 'BAC', 'BCA', 'CAB', 'CBA'];

export class PlayerLibrary {
  // Loads the engine; rejects when it cannot be loaded.
  static async load() {
    return new PlayerLibrary(await load());
  }

  constructor(engine) {
    this.engine = engine;
    this.version = engine.version;
  }

  // Opens bytes with settings {rate, channels, layout (0..5), separation, dcFilter (0/1),
  // repeat, fadeSeconds, quality (1 hi-fi, 0 exact), member, mute (bits: 1 A, 2 B, 4 C)}:
  // {tune} or {error, message}.
  open(bytes, s) {
    try {
      const tune = this.engine.open(bytes, {
        sampleRate: s.rate, channels: s.channels, layout: kLayouts[s.layout] || 'ABC',
        separation: s.separation, dcFilter: Boolean(s.dcFilter), repeat: s.repeat,
        fadeSeconds: s.fadeSeconds, quality: s.quality ? 'hifi' : 'exact', member: s.member || 0,
        mute: s.mute || 0,
      });
      return {tune};
    } catch (error) {
      if (!(error instanceof TarnwhistleError)) throw error;
      return {error: error.code, message: error.message};
    }
  }

  close(tune) {
    if (tune) tune.close();
  }

  info(tune) {
    return tune.info;
  }

  text(tune, key) {
    return tune.text(key);
  }

  length(tune) {
    return tune.length;
  }

  position(tune) {
    return tune.position;
  }

  seek(tune, frame) {
    tune.seek(frame);
  }

  // The voices the tune leaves out of the mix (bits: 1 A, 2 B, 4 C).
  mute(tune) {
    return tune.settings.mute;
  }

  quality(tune) {
    return tune.settings.quality === 'hifi' ? 1 : 0;
  }

  // Renders up to `frames` frames as floats (full scale 1.0, never clamped).
  renderFloat(tune, frames) {
    return tune.render(frames);
  }

  // Renders up to `frames` 16-bit frames (for WAV files).
  render16(tune, frames) {
    return tune.renderInt16(frames);
  }

  // The three voices as [{tone, noise, volume, envelope, toneOn, noiseOn}], or null for
  // tunes without chip voices.
  voices(tune) {
    const voices = tune.voices();
    if (voices.length !== 3) return null;
    return voices.map((v) => ({tone: v.tonePeriod, noise: v.noisePeriod, volume: v.volume,
                               envelope: v.envelope ? 1 : 0, toneOn: v.toneOn ? 1 : 0,
                               noiseOn: v.noiseOn ? 1 : 0}));
  }
}
