// The player: an AudioWorkletNode running the engine in the worklet (worklet.js), driven
// from the page. The page's own engine opens each tune first, for its facts and texts and
// so that a refused file fails here with the loader's message; the worklet then opens the
// same bytes with the same settings and plays them.
import {TarnwhistleError, asBytes, engineFromBytes, settingValues} from './core.js';

const kMuteIndex = 10;        // the mute bits' place in the module's settings
const kSeparationIndex = 3;   // the separation's

// The events a player sends: 'metadata' (tune: the opened Tune's facts), 'ended', 'error'
// (error: a TarnwhistleError).
class PlayerEvent extends Event {
  constructor(type, fields) {
    super(type);
    Object.assign(this, fields);
  }
}

export class Player extends EventTarget {
  constructor(context, node, engine, channels) {
    super();
    this.context = context;
    this.node = node;
    this.engine = engine;
    this.channels = channels;
    this.metadata = null;      // {info, title, author, comment, length, sampleRate, settings}
    this.playing = false;
    this.reported = {frame: 0, at: 0};  // the worklet's last position and the context time then
    this.seq = 0;          // commands sent
    this.settled = true;   // the worklet has reported since the last command
    this.ended = false;    // played to the end: play() starts again from the start
    node.port.onmessage = (event) => this.message(event.data);
  }

  // Reports answer the commands in order; one that left the worklet before the latest
  // command (its seq is older) tells of a state that is gone and is dropped.
  message(m) {
    if (m.type === 'error') {
      this.playing = false;
      this.dispatchEvent(new PlayerEvent('error', {error: new TarnwhistleError(m.message)}));
      return;
    }
    if (m.seq !== this.seq) return;
    this.reported = {frame: m.frame, at: this.context.currentTime};
    this.settled = true;
    if (m.type === 'ended') {
      this.playing = false;
      this.ended = true;
      this.dispatchEvent(new PlayerEvent('ended', {}));
    }
  }

  // Sends a command; reports until the worklet has handled it are dropped.
  send(message, transfer = []) {
    this.seq++;
    this.settled = false;
    this.node.port.postMessage({...message, seq: this.seq}, transfer);
  }

  // Opens `data` with `settings` (sampleRate and channels are the node's) and waits,
  // paused at the start; throws (and sends 'error') a TarnwhistleError when refused.
  load(data, settings = {}) {
    const s = {...settings, sampleRate: this.context.sampleRate, channels: this.channels};
    let tune;
    try {
      tune = this.engine.open(data, s);
    } catch (error) {
      if (error instanceof TarnwhistleError) this.dispatchEvent(new PlayerEvent('error', {error}));
      throw error;
    }
    this.metadata = {info: tune.info, title: tune.title, author: tune.author, comment: tune.comment,
                     length: tune.length, sampleRate: tune.sampleRate, settings: tune.settings};
    const start = tune.position;  // startFrame, clamped
    tune.close();
    const copy = asBytes(data).slice();  // the worklet takes this copy's memory
    this.values = settingValues(s);
    this.playing = false;
    this.ended = false;
    this.reported = {frame: start, at: this.context.currentTime};
    this.send({type: 'load', bytes: copy, settings: this.values}, [copy.buffer]);
    this.dispatchEvent(new PlayerEvent('metadata', {metadata: this.metadata}));
    return this.metadata;
  }

  play() {
    if (!this.metadata) return;
    // A live context waiting for a gesture starts here; an offline one starts by
    // startRendering, which is its owner's to call.
    const offline = typeof this.context.startRendering === 'function';
    if (this.context.state === 'suspended' && !offline) this.context.resume().catch(() => {});
    if (this.ended) this.seek(0);
    this.reported = {frame: this.currentFrame(), at: this.context.currentTime};
    this.playing = true;
    this.send({type: 'play'});
  }

  pause() {
    this.reported = {frame: this.currentFrame(), at: this.context.currentTime};
    this.playing = false;
    this.send({type: 'pause'});
  }

  // Moves to `seconds` (clamped to the tune).
  seek(seconds) {
    if (typeof seconds !== 'number' || Number.isNaN(seconds)) throw new TypeError('seek needs a number of seconds');
    if (!this.metadata) return;
    const rate = this.metadata.sampleRate;
    const length = this.metadata.length;
    let frame = Math.min(Number.MAX_SAFE_INTEGER, Math.max(0, Math.floor(seconds * rate)));
    if (length >= 0) frame = Math.min(frame, length);
    this.ended = false;
    this.reported = {frame, at: this.context.currentTime};
    this.send({type: 'seek', frame});
  }

  currentFrame() {
    if (!this.metadata) return 0;
    let frame = this.reported.frame;
    if (this.playing && this.settled) {
      frame += Math.max(0, this.context.currentTime - this.reported.at) * this.metadata.sampleRate;
    }
    const length = this.metadata.length;
    return length >= 0 ? Math.min(frame, length) : frame;
  }

  // Seconds played (as far as the worklet has reported, moved on by the context's clock).
  get currentTime() {
    return this.metadata ? this.currentFrame() / this.metadata.sampleRate : 0;
  }

  // Seconds in all; Infinity for an endless tune (repeat -1); 0 before a load.
  get duration() {
    if (!this.metadata) return 0;
    return this.metadata.length < 0 ? Infinity : this.metadata.length / this.metadata.sampleRate;
  }

  // Leaves voices out of the mix: [a, b, c] booleans (true: muted) or the bits (1 A, 2 B,
  // 4 C). Takes effect where the tune plays now.
  setMute(voices) {
    const bits = Array.isArray(voices) ? voices.reduce((b, m, i) => b | (m ? 1 << i : 0), 0) : voices;
    if (!Number.isInteger(bits) || bits < 0 || bits > 7) {
      throw new TarnwhistleError('mute must be 0..7 or three booleans', 'argument');
    }
    this.change(kMuteIndex, bits);
  }

  // Stereo width, percent 0..100.
  setSeparation(percent) {
    if (!Number.isInteger(percent) || percent < 0 || percent > 100) {
      throw new TarnwhistleError('separation must be 0..100', 'argument');
    }
    this.change(kSeparationIndex, percent);
  }

  change(index, value) {
    if (!this.values) return;
    this.values[index] = value;
    this.send({type: 'reopen', index, value});
  }

  connect(destination, ...rest) {
    return this.node.connect(destination, ...rest);
  }

  disconnect(...args) {
    this.node.disconnect(...args);
  }
}

// Adds the worklet module to the context (once per context) and makes the player's node.
// options.channels: 2 (default) or 1.
export async function playerOn(context, {engine, module, workletUrl, options}) {
  const channels = options.channels === 1 ? 1 : 2;
  await context.audioWorklet.addModule(workletUrl);
  const node = new AudioWorkletNode(context, 'tarnwhistle', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [channels],
    processorOptions: {module},
  });
  return new Player(context, node, engine, channels);
}

// The package's entry points over one way of reading the module's bytes (fetch in browsers,
// the file system in Node): `wasmUrl` and `workletUrl` are the files next to the entry
// module (each entry module spells `new URL('./...', import.meta.url)` itself, so that
// bundlers see and copy the files). One engine per page: later load() calls give the same.
export function entryPoints(readBytes, wasmUrl, workletUrl) {
  let loading = null;  // Promise<{engine, module}> of the first load()
  function loaded(options = {}) {
    if (!loading) {
      loading = readBytes(options.wasmUrl || wasmUrl).then(engineFromBytes);
      loading.catch(() => { loading = null; });  // a later call may try again
    }
    return loading;
  }
  const load = async (options) => (await loaded(options)).engine;
  return {
    load,
    renderWav: async (data, settings) => (await load()).renderWav(data, settings),
    renderAudioBuffer: async (context, data, settings) =>
      (await load()).renderAudioBuffer(context, data, settings),
    createPlayer: async (context, options = {}) => {
      const {engine, module} = await loaded(options);
      return playerOn(context, {engine, module, workletUrl: options.workletUrl || workletUrl, options});
    },
  };
}
