// The public library compiled to WebAssembly (tarnwhistle-player.js, made from
// web/PlayerGlue.cpp), wrapped for the player page: tunes opened from bytes with settings,
// their facts and texts (UTF-8), float rendering, seeking, the chip voices.
const kMaxBlockFrames = 65536;

export class PlayerLibrary {
  // Loads the module; rejects when it cannot be loaded.
  static async load() {
    return new PlayerLibrary(await createTarnwhistlePlayer());
  }

  constructor(module) {
    this.m = module;
    this.scratch = {
      samples: module._malloc(kMaxBlockFrames * 2 * 4),  // floats, stereo
      voices: module._malloc(18 * 4),
      info: module._malloc(10 * 8),
    };
    this.version = this.string(module._tw_version());
  }

  // A zero-terminated byte string of the module's memory, as bytes.
  bytesAt(pointer) {
    const heap = this.m.HEAPU8;
    let end = pointer;
    while (heap[end] !== 0) end++;
    return heap.slice(pointer, end);
  }

  string(pointer) {
    return new TextDecoder('utf-8').decode(this.bytesAt(pointer));
  }

  // Opens bytes with settings {rate, channels, layout, separation, dcFilter, repeat,
  // fadeSeconds, quality, member}: {tune} or {error, message}.
  open(bytes, s) {
    const m = this.m;
    const data = m._malloc(Math.max(1, bytes.length));
    m.HEAPU8.set(bytes, data);
    const tune = m._twp_open(data, bytes.length, s.rate, s.channels, s.layout, s.separation,
                             s.dcFilter, s.repeat, s.fadeSeconds, s.quality, s.member || 0);
    m._free(data);  // the library keeps its own copy
    if (tune) return {tune};
    return {error: m._twp_error(), message: this.string(m._twp_message())};
  }

  close(tune) {
    if (tune) this.m._tw_close(tune);
  }

  info(tune) {
    this.m._twp_info(tune, this.scratch.info);
    const v = new Float64Array(this.m.HEAPU8.buffer, this.scratch.info, 10);
    return {songType: v[0], frameCount: v[1], frameRate: v[2], loopFrame: v[3],
            masterClock: v[4], packed: v[5], passFrames: v[6], loopFrames: v[7],
            memberCount: v[8], textsFromFile: v[9]};
  }

  // A text of a tune ("title", "author", "member", ...) as UTF-8 bytes.
  textBytes(tune, key) {
    const m = this.m;
    const keyBytes = new TextEncoder().encode(`${key}\0`);
    const pointer = m._malloc(keyBytes.length);
    m.HEAPU8.set(keyBytes, pointer);
    const bytes = this.bytesAt(m._tw_get_text(tune, pointer));
    m._free(pointer);
    return bytes;
  }

  text(tune, key) {
    return new TextDecoder('utf-8').decode(this.textBytes(tune, key));
  }

  length(tune) {
    return this.m._twp_length(tune);
  }

  position(tune) {
    return this.m._twp_position(tune);
  }

  seek(tune, frame) {
    return this.m._twp_seek(tune, frame);
  }

  quality(tune) {
    return this.m._twp_quality(tune);
  }

  // Renders up to `frames` frames as floats (full scale 1.0, never clamped); a view of the
  // module's memory, valid until the next call.
  renderFloat(tune, frames, channels) {
    const n = this.m._tw_render_float(tune, this.scratch.samples, Math.min(frames, kMaxBlockFrames));
    return new Float32Array(this.m.HEAPU8.buffer, this.scratch.samples, n * channels);
  }

  // Renders up to `frames` 16-bit frames into a new Int16Array (for WAV files).
  render16(tune, frames, channels) {
    const n = this.m._tw_render(tune, this.scratch.samples, Math.min(frames, kMaxBlockFrames));
    return new Int16Array(this.m.HEAPU8.buffer, this.scratch.samples, n * channels).slice();
  }

  // The three voices as [{tone, noise, volume, envelope, toneOn, noiseOn}], or null for
  // tunes without chip voices.
  voices(tune) {
    if (this.m._twp_voices(tune, this.scratch.voices) !== 3) return null;
    const v = new Int32Array(this.m.HEAPU8.buffer, this.scratch.voices, 18);
    const voices = [];
    for (let i = 0; i < 3; i++) {
      voices.push({tone: v[i * 6], noise: v[i * 6 + 1], volume: v[i * 6 + 2],
                   envelope: v[i * 6 + 3], toneOn: v[i * 6 + 4], noiseOn: v[i * 6 + 5]});
    }
    return voices;
  }
}
