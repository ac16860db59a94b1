// The engine as JavaScript sees it: the WebAssembly module (tarnwhistle.wasm, the library's C
// API with a few flat helpers) wrapped as Engine, Tune, TarnwhistleError, WAV files and
// AudioBuffers. index.js (browsers, bundlers) and node.js (Node) find the module's bytes
// and hand them to engineFromBytes; everything else is here.
//
// Settings, facts and sample frame counts cross into the module as doubles (whole numbers
// below 2^53); texts as UTF-8. Samples are floats at full scale 1.0 (never clamped) or
// signed 16-bit, interleaved left, right when stereo.

const kLayouts = ['ABC', 'ACB', 'BAC', 'BCA', 'CAB', 'CBA'];
// The settings in the order the module's twn_open takes them, with their defaults.
const kSettingNames = ['sampleRate', 'channels', 'layout', 'separation', 'dcFilter', 'repeat',
                       'fadeSeconds', 'quality', 'gainDb', 'member', 'mute', 'startFrame',
                       'endFrame'];
const kDefaults = {sampleRate: 44100, channels: 1, layout: 'ABC', separation: 100,
                   dcFilter: false, repeat: 0, fadeSeconds: 0, quality: 'hifi', gainDb: 0,
                   member: 0, mute: 0, startFrame: 0, endFrame: 0};
const kInfoNames = ['songType', 'frameCount', 'frameRate', 'loopFrame', 'masterClock',
                    'attributes', 'drumCount', 'voiceCount', 'trackerFreqShift', 'packed',
                    'fileSize', 'passFrames', 'loopFrames', 'archiveLevel', 'memberCount',
                    'textsFromFile'];
const kErrorCodes = ['ok', 'refused', 'io', 'argument', 'memory'];
const kBlockFrames = 8192;  // frames per call into the module (scratch: stereo floats)
const kTextKeys = ['title', 'author', 'comment', 'format', 'driver', 'member', 'method'];

// What the loader or the library refused, with its message; `code` is 'refused' (the data
// is not a tune the loader takes), 'argument' (a setting out of range), 'memory', or 'state'
// (a closed tune, an endless render).
export class TarnwhistleError extends Error {
  constructor(message, code = 'refused') {
    super(message);
    this.name = 'TarnwhistleError';
    this.code = code;
  }
}

const utf8 = new TextDecoder('utf-8');

// The bytes of `data` (Uint8Array, any other ArrayBuffer view, an ArrayBuffer or a
// SharedArrayBuffer) as a Uint8Array view, without copying.
export function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw new TypeError('tune data must be a Uint8Array, an ArrayBuffer or an ArrayBuffer view');
}

// The settings object checked and turned into the module's doubles; unknown names and
// values of the wrong kind are refused here, ranges by the library.
export function settingValues(settings = {}) {
  if (settings === null || typeof settings !== 'object') {
    throw new TypeError('settings must be an object');
  }
  for (const name of Object.keys(settings)) {
    if (!kSettingNames.includes(name)) {
      throw new TarnwhistleError(`unknown setting "${name}"`, 'argument');
    }
  }
  const s = {...kDefaults};
  for (const [name, value] of Object.entries(settings)) if (value !== undefined) s[name] = value;
  const layout = kLayouts.indexOf(typeof s.layout === 'string' ? s.layout.toUpperCase() : s.layout);
  if (layout < 0) throw new TarnwhistleError('layout must be one of ABC, ACB, BAC, BCA, CAB, CBA', 'argument');
  if (s.quality !== 'hifi' && s.quality !== 'exact') {
    throw new TarnwhistleError("quality must be 'hifi' or 'exact'", 'argument');
  }
  if (typeof s.dcFilter !== 'boolean') throw new TarnwhistleError('dcFilter must be true or false', 'argument');
  const mute = Array.isArray(s.mute) ? muteBits(s.mute) : s.mute;
  const values = {...s, layout, quality: s.quality === 'hifi' ? 1 : 0, dcFilter: s.dcFilter ? 1 : 0, mute};
  return kSettingNames.map((name) => {
    const v = values[name];
    if (typeof v !== 'number' || !Number.isFinite(v)) {
      throw new TarnwhistleError(`${name} must be a finite number`, 'argument');
    }
    return v;
  });
}

// [a, b, c] booleans (true: left out of the mix) as the library's mute bits.
function muteBits(voices) {
  return voices.reduce((bits, muted, i) => bits | (muted ? 1 << i : 0), 0);
}

// The library's own message names its C fields; the package's names are camelCase.
function packageMessage(message) {
  return message.replace(/^([a-z]+(?:_[a-z]+)+)\b/, (name) =>
    name.replace(/_([a-z])/g, (_, c) => c.toUpperCase()));
}

// The module's memory at the time of the call (views die when the memory grows).
class Module {
  constructor(instance) {
    this.x = instance.exports;
    this.memory = this.x.memory;
    if (this.x._initialize) this.x._initialize();
    this.doubles = this.x.malloc(32 * 8);
    this.ints = this.x.malloc(18 * 4);
    this.samples = this.x.malloc(kBlockFrames * 2 * 4);
  }

  u8() { return new Uint8Array(this.memory.buffer); }
  f64(pointer, count) { return new Float64Array(this.memory.buffer, pointer, count); }

  string(pointer) {
    const heap = this.u8();
    let end = pointer;
    while (heap[end] !== 0) end++;
    return utf8.decode(heap.subarray(pointer, end));
  }

  // Copies `bytes` into the module; returns the pointer (free it with x.free).
  copyIn(bytes) {
    const pointer = this.x.malloc(Math.max(1, bytes.length));
    if (!pointer) throw new TarnwhistleError('out of memory', 'memory');
    this.u8().set(bytes, pointer);
    return pointer;
  }
}

// One tune opened by Engine.open: its facts and texts, rendering, seeking, the chip voices.
export class Tune {
  constructor(module, handle) {
    this.m = module;
    this.handle = handle;
    const x = module.x;
    x.twn_info(handle, module.doubles);
    const info = module.f64(module.doubles, kInfoNames.length);
    this.info = Object.fromEntries(kInfoNames.map((name, i) => [name, info[i]]));
    this.info.packed = this.info.packed === 1;
    this.info.textsFromFile = this.info.textsFromFile === 1;
    x.twn_settings(handle, module.doubles);
    const s = module.f64(module.doubles, kSettingNames.length);
    this.settings = Object.fromEntries(kSettingNames.map((name, i) => [name, s[i]]));
    this.settings.layout = kLayouts[this.settings.layout];
    this.settings.quality = this.settings.quality === 1 ? 'hifi' : 'exact';
    this.settings.dcFilter = this.settings.dcFilter === 1;
    this.sampleRate = this.settings.sampleRate;
    this.channels = this.settings.channels;
    const texts = {};
    for (const key of kTextKeys) texts[key] = this.text(key);
    Object.assign(this.info, {format: texts.format, driver: texts.driver, member: texts.member,
                              method: texts.method});
    this.title = texts.title;
    this.author = texts.author;
    this.comment = texts.comment;
  }

  live() {
    if (!this.handle) throw new TarnwhistleError('the tune is closed', 'state');
    return this.m.x;
  }

  // A text by key ("title", "author", "comment", "format", "driver", "member", "method").
  text(key) {
    const x = this.live();
    const keyBytes = new TextEncoder().encode(`${key}\0`);
    const pointer = this.m.copyIn(keyBytes);
    const text = this.m.string(x.tw_get_text(this.handle, pointer));
    x.free(pointer);
    return text;
  }

  // Sample frames in all (pass, repeats, fade; or up to endFrame); -1 when endless.
  get length() { return this.live().twn_length(this.handle); }
  // Sample frames rendered so far (or the frame seeked to).
  get position() { return this.live().twn_position(this.handle); }
  // Seconds in all; Infinity when endless.
  get duration() { const n = this.length; return n < 0 ? Infinity : n / this.sampleRate; }

  // Moves to sample frame `frame` (clamped to 0..length).
  seek(frame) {
    if (typeof frame !== 'number' || Number.isNaN(frame)) throw new TypeError('seek needs a frame number');
    this.live().twn_seek(this.handle, frame);
  }

  // The frames to render: `frames` when given (a whole number >= 0), else the rest.
  wanted(frames) {
    if (frames === undefined) {
      const length = this.length;
      if (length < 0) throw new TarnwhistleError('an endless tune (repeat -1) needs a frame count', 'state');
      return Math.max(0, length - this.position);
    }
    if (!Number.isSafeInteger(frames) || frames < 0) {
      throw new RangeError('frames must be a whole number, 0 or more');
    }
    const length = this.length;
    return length < 0 ? frames : Math.min(frames, Math.max(0, length - this.position));
  }

  // Up to `frames` sample frames (default: the rest of the tune) as floats at full scale 1.0,
  // never clamped, interleaved when stereo; shorter only at the end of the tune.
  render(frames) {
    return this.renderInto(Float32Array, frames, 'tw_render_float');
  }

  // As render, as signed 16-bit samples (clipped where the float would pass full scale).
  renderInt16(frames) {
    return this.renderInto(Int16Array, frames, 'tw_render');
  }

  renderInto(Type, frames, call) {
    const x = this.live();
    const wanted = this.wanted(frames);
    let out;
    try {
      out = new Type(wanted * this.channels);
    } catch {
      throw new TarnwhistleError(`${wanted} sample frames do not fit in memory at once: render in parts`, 'memory');
    }
    let done = 0;
    while (done < wanted) {
      const n = x[call](this.handle, this.m.samples, Math.min(kBlockFrames, wanted - done));
      if (n === 0) break;
      out.set(new Type(this.m.memory.buffer, this.m.samples, n * this.channels), done * this.channels);
      done += n;
    }
    return done < wanted ? out.slice(0, done * this.channels) : out;
  }

  // The chip voices as the last rendered frame left them: [{tonePeriod, noisePeriod,
  // volume, envelope, toneOn, noiseOn}] x 3 (A, B, C), or [] for tunes without chip voices.
  voices() {
    const x = this.live();
    const count = x.twn_voices(this.handle, this.m.ints);
    const v = new Int32Array(this.m.memory.buffer, this.m.ints, 18);
    const voices = [];
    for (let i = 0; i < count; i++) {
      voices.push({tonePeriod: v[i * 6], noisePeriod: v[i * 6 + 1], volume: v[i * 6 + 2],
                   envelope: v[i * 6 + 3] === 1, toneOn: v[i * 6 + 4] === 1,
                   noiseOn: v[i * 6 + 5] === 1});
    }
    return voices;
  }

  // Releases the tune; later calls throw. Closing twice is harmless.
  close() {
    if (this.handle) this.m.x.tw_close(this.handle);
    this.handle = 0;
  }
}

// Why a tune gives no samples: MIX1 tunes carry no chip data to play; else a span of 0.
function nothingToRender(tune) {
  return tune.info.songType === 64 ? 'a MIX1 tune has no chip data to play'
                                   : 'nothing to render: the tune is 0 sample frames long';
}

// The engine: one instance of the module, opening any number of tunes.
export class Engine {
  constructor(instance) {
    this.m = new Module(instance);
    this.version = this.m.string(this.m.x.tw_version());
  }

  // Opens a tune (a YM file or an LZH archive holding one) from its bytes (copied) with
  // `settings`; throws a TarnwhistleError with the loader's message when it is refused.
  open(data, settings = {}) {
    const bytes = asBytes(data);
    const values = settingValues(settings);
    const m = this.m;
    const pointer = m.copyIn(bytes);
    m.f64(m.doubles, values.length).set(values);
    const handle = m.x.twn_open(pointer, bytes.length, m.doubles);
    m.x.free(pointer);
    if (!handle) {
      const code = kErrorCodes[m.x.twn_error()] || 'refused';
      throw new TarnwhistleError(packageMessage(m.string(m.x.twn_message())), code);
    }
    return new Tune(m, handle);
  }

  // The whole tune as a 16-bit WAV file (RF64 past 4 GiB), with its texts in the file.
  renderWav(data, settings = {}) {
    const tune = this.open(data, settings);
    try {
      if (tune.length < 0) throw new TarnwhistleError('an endless tune (repeat -1) has no WAV file', 'state');
      if (tune.length === 0) throw new TarnwhistleError(nothingToRender(tune), 'state');
      const samples = tune.renderInt16();
      return wavFile({sampleRate: tune.sampleRate, channels: tune.channels, samples,
                      texts: {title: tune.title, artist: tune.author, comment: tune.comment,
                              software: `tarnwhistle ${this.version}`}});
    } finally {
      tune.close();
    }
  }

  // The whole tune as an AudioBuffer of `context` (at the tune's sampleRate: by default the
  // context's own), floats never clamped.
  renderAudioBuffer(context, data, settings = {}) {
    const tune = this.open(data, {sampleRate: context.sampleRate, ...settings});
    try {
      if (tune.length < 0) throw new TarnwhistleError('an endless tune (repeat -1) has no AudioBuffer', 'state');
      if (tune.length === 0) throw new TarnwhistleError(nothingToRender(tune), 'state');
      const samples = tune.render();
      const frames = samples.length / tune.channels;
      const buffer = context.createBuffer(tune.channels, frames, tune.sampleRate);
      for (let c = 0; c < tune.channels; c++) {
        const plane = new Float32Array(frames);
        for (let i = 0; i < frames; i++) plane[i] = samples[i * tune.channels + c];
        buffer.copyToChannel(plane, c);
      }
      return buffer;
    } finally {
      tune.close();
    }
  }
}

// ---- The module's bytes ----------------------------------------------------------------

// The build clears the noise register's jump tables from the module's data (they are the
// largest part of it and compress badly: pseudo-random words) and records where they were
// in a custom section "tarnwhistle.tables": u32 file offset, u32 byte count (little-endian).
// restoreTables rebuilds them here, bit for bit, before the module is compiled.
//
// The tables: the noise shift register as a linear map over GF(2) on 18 bits (bits 0..16
// the register, bit 17 the running parity of the feedback bits), stored as the images of
// the 18 basis vectors; power j clocks it 2^j times; for powers 0..23 lookups by the byte
// of the state (bits 0-7, 8-15, 16-17): u32 low[24][256], middle[24][256], high[24][4].
export function noiseTables() {
  const kBits = 18;
  const kPowers = 24;
  const apply = (map, v) => {
    let out = 0;
    for (let i = 0; i < kBits; i++) if ((v >>> i) & 1) out ^= map[i];
    return out >>> 0;
  };
  const clockOnce = (v) => {
    const lfsr = v & 0x1FFFF;
    const feedback = (lfsr ^ (lfsr >>> 2)) & 1;
    const parity = ((v >>> 17) & 1) ^ feedback;
    return ((lfsr >>> 1) | (feedback << 16) | (parity << 17)) >>> 0;
  };
  const powers = [Array.from({length: kBits}, (_, i) => clockOnce(1 << i))];
  for (let j = 1; j < kPowers; j++) powers.push(powers[j - 1].map((c) => apply(powers[j - 1], c)));
  const words = new Uint32Array(kPowers * (256 + 256 + 4));
  for (let j = 0; j < kPowers; j++) {
    for (let b = 0; b < 256; b++) {
      words[j * 256 + b] = apply(powers[j], b);
      words[kPowers * 256 + j * 256 + b] = apply(powers[j], b << 8);
    }
    for (let b = 0; b < 4; b++) words[2 * kPowers * 256 + j * 4 + b] = apply(powers[j], b << 16);
  }
  return new Uint8Array(words.buffer);  // little-endian, as the module stores them
}

// The custom section `name` of a WebAssembly binary, or null.
function customSection(bytes, name) {
  const leb = (at) => {
    let value = 0;
    let shift = 0;
    for (;;) {
      const b = bytes[at.i++];
      value += (b & 0x7F) * 2 ** shift;
      shift += 7;
      if (b < 0x80) return value;
    }
  };
  const at = {i: 8};
  while (at.i < bytes.length) {
    const id = bytes[at.i++];
    const size = leb(at);
    const end = at.i + size;
    if (id === 0) {
      const length = leb(at);
      if (utf8.decode(bytes.subarray(at.i, at.i + length)) === name) {
        return bytes.subarray(at.i + length, end);
      }
    }
    at.i = end;
  }
  return null;
}

// The module's bytes with the cleared tables rebuilt (a copy when anything changes).
export function restoreTables(wasm) {
  const bytes = asBytes(wasm);
  const section = customSection(bytes, 'tarnwhistle.tables');
  if (!section || section.length < 8) return bytes;
  const view = new DataView(section.buffer, section.byteOffset, 8);
  const offset = view.getUint32(0, true);
  const size = view.getUint32(4, true);
  const tables = noiseTables();
  if (size !== tables.length || offset + size > bytes.length) {
    throw new TarnwhistleError('tarnwhistle.wasm is damaged (its table record does not fit)', 'state');
  }
  const out = bytes.slice();
  out.set(tables, offset);
  return out;
}

// Imports for what the module may call but never does in use (a failed assertion's exit,
// the memory's growth notice): the module is built to need nothing from outside.
function imports(module) {
  const stubs = {};
  for (const {module: name, name: field, kind} of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    stubs[name] = stubs[name] || {};
    stubs[name][field] = field === 'emscripten_notify_memory_growth' ? () => {}
      : () => { throw new TarnwhistleError(`tarnwhistle.wasm called ${name}.${field}`, 'state'); };
  }
  return stubs;
}

// Compiles and instantiates the module from its bytes (tables restored): {engine, module}.
export async function engineFromBytes(wasm) {
  const module = await WebAssembly.compile(restoreTables(wasm));
  const instance = await WebAssembly.instantiate(module, imports(module));
  return {engine: new Engine(instance), module};
}

export {imports as moduleImports};

// ---- WAV files ---------------------------------------------------------------------------

const kInfoIds = [['title', 'INAM'], ['artist', 'IART'], ['comment', 'ICMT'], ['software', 'ISFT']];
const kRiffMax = 0xFFFFFFFF;

// The header of a 16-bit PCM WAV file holding `dataBytes` bytes of samples: "RIFF" size
// "WAVE", "fmt " (16 bytes), a "LIST" "INFO" chunk with the texts (INAM title, IART artist,
// ICMT comment, ISFT software; empty ones left out; each zero-terminated and padded to an
// even size), then the "data" chunk's head. Past what 32-bit sizes hold, an RF64 file:
// "RF64" and a "ds64" chunk with the 64-bit sizes, the 32-bit fields 0xFFFFFFFF.
export function wavHeader({sampleRate, channels, dataBytes, texts = {}}) {
  const encoder = new TextEncoder();
  const infos = kInfoIds.filter(([key]) => texts[key])
      .map(([key, id]) => ({id, bytes: encoder.encode(texts[key])}))
      .map((info) => ({...info, size: (info.bytes.length + 2) & ~1}));
  const listSize = infos.length ? 4 + infos.reduce((sum, info) => sum + 8 + info.size, 0) : 0;
  const headBytes = 12 + 8 + 16 + (listSize ? 8 + listSize : 0) + 8;
  const rf64 = headBytes - 8 + dataBytes > kRiffMax;
  const size = headBytes + (rf64 ? 36 : 0);
  const head = new Uint8Array(size);
  const view = new DataView(head.buffer);
  let at = 0;
  const tag = (text) => { for (let i = 0; i < 4; i++) head[at + i] = text.charCodeAt(i); at += 4; };
  const u32 = (value) => { view.setUint32(at, value, true); at += 4; };
  const u64 = (value) => { view.setBigUint64(at, BigInt(value), true); at += 8; };
  const u16 = (value) => { view.setUint16(at, value, true); at += 2; };
  tag(rf64 ? 'RF64' : 'RIFF'); u32(rf64 ? kRiffMax : size - 8 + dataBytes); tag('WAVE');
  if (rf64) {
    tag('ds64'); u32(28);
    u64(size - 8 + dataBytes);               // RIFF size
    u64(dataBytes);                          // data size
    u64(dataBytes / (2 * channels));         // sample frames
    u32(0);                                  // no table of other chunk sizes
  }
  tag('fmt '); u32(16);
  u16(1);                                    // PCM
  u16(channels);
  u32(sampleRate);
  u32(sampleRate * channels * 2);            // bytes per second
  u16(channels * 2);                         // bytes per sample frame
  u16(16);                                   // bits per sample
  if (listSize) {
    tag('LIST'); u32(listSize); tag('INFO');
    for (const info of infos) {
      tag(info.id); u32(info.size);
      head.set(info.bytes, at);  // the terminating zero and the padding are already there
      at += info.size;
    }
  }
  tag('data'); u32(rf64 ? kRiffMax : dataBytes);
  return head;
}

// A whole WAV file of 16-bit `samples` (Int16Array, interleaved when stereo).
export function wavFile({sampleRate, channels, samples, texts}) {
  const head = wavHeader({sampleRate, channels, dataBytes: samples.length * 2, texts});
  const file = new Uint8Array(head.length + samples.length * 2);
  file.set(head);
  const view = new DataView(file.buffer, head.length);
  for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, samples[i], true);
  return file;
}
