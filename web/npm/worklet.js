// The player's end in the audio graph (AudioWorkletGlobalScope): the engine itself
// (tarnwhistle.wasm, compiled by the page and handed over as a WebAssembly.Module) renders
// here, on the audio thread, so playback never waits for the page. It renders kRenderFrames
// at a time into planes (one per channel) and hands the graph its blocks (128 frames) from
// them: fewer, longer calls cost the engine less. A command (seek, load, a changed setting)
// drops what is left of the planes, so it takes effect at the next block.
// A plain file with no imports, found by the package through import.meta.url.
//
// Messages in:  {type: 'load', bytes, settings}  (settings: the module's doubles)
//               {type: 'play'}  {type: 'pause'}  {type: 'seek', frame}
//               {type: 'reopen', index, value}  (one setting changed, where it plays now)
//               each with `seq`, the command's number
// Messages out: {type: 'position', frame, playing, seq}  (about every 20 ms, and after each
//               command; seq: the last command handled)
//               {type: 'ended', frame, seq}  {type: 'error', message}
const kRenderFrames = 512;   // frames per call into the engine
const kReportBlocks = 8;     // blocks between position messages

class TarnwhistleProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.channels = options.outputChannelCount ? options.outputChannelCount[0] : 2;
    this.x = null;
    this.tune = 0;
    this.playing = false;
    this.blocks = 0;
    this.seq = 0;
    this.filled = 0;     // frames in the planes
    this.taken = 0;      // of them, handed to the graph
    this.last = false;   // the planes hold the tune's last frames
    this.pending = [];  // messages that came before the module was ready
    this.port.onmessage = (event) => (this.x ? this.handle(event.data) : this.pending.push(event.data));
    this.start(options.processorOptions.module).catch((error) => this.fail(`${error.message || error}`));
  }

  async start(module) {
    const imports = {};
    for (const {module: name, name: field, kind} of WebAssembly.Module.imports(module)) {
      if (kind !== 'function') continue;
      imports[name] = imports[name] || {};
      imports[name][field] = field === 'emscripten_notify_memory_growth' ? () => {}
        : () => { throw new Error(`tarnwhistle.wasm called ${name}.${field}`); };
    }
    const instance = await WebAssembly.instantiate(module, imports);
    const x = instance.exports;
    if (x._initialize) x._initialize();
    this.memory = x.memory;
    this.settings = x.malloc(32 * 8);
    this.interleaved = x.malloc(kRenderFrames * 2 * 4);
    this.planar = x.malloc(kRenderFrames * 2 * 4);
    this.x = x;
    for (const message of this.pending.splice(0)) this.handle(message);
  }

  fail(message) {
    this.playing = false;
    this.port.postMessage({type: 'error', message});
  }

  // Opens bytes with settings (doubles); false with an 'error' message when refused.
  open(bytes, settings) {
    const x = this.x;
    if (this.tune) x.tw_close(this.tune);
    this.tune = 0;
    const data = x.malloc(Math.max(1, bytes.length));
    new Uint8Array(this.memory.buffer).set(bytes, data);
    new Float64Array(this.memory.buffer, this.settings, settings.length).set(settings);
    this.tune = x.twn_open(data, bytes.length, this.settings);
    x.free(data);
    if (!this.tune) {
      const heap = new Uint8Array(this.memory.buffer);
      let end = x.twn_message();
      const start = end;
      while (heap[end] !== 0) end++;
      this.fail(String.fromCharCode(...heap.subarray(start, end)));
      return false;
    }
    this.bytes = bytes;
    this.values = settings;
    return true;
  }

  // Forgets what the planes hold (the tune moved or changed).
  drop() {
    this.filled = this.taken = 0;
    this.last = false;
  }

  // The frame the graph plays next: the engine's position less what the planes still hold.
  position() {
    return this.tune ? this.x.twn_position(this.tune) - (this.filled - this.taken) : 0;
  }

  report(type = 'position') {
    const frame = this.position();
    this.port.postMessage({type, frame, playing: this.playing, seq: this.seq});
  }

  handle(m) {
    const x = this.x;
    this.seq = m.seq;
    if (m.type === 'load') {
      this.playing = false;
      this.drop();
      if (this.open(m.bytes, m.settings)) this.report();
    } else if (m.type === 'play') {
      this.playing = this.tune !== 0;
      this.report();
    } else if (m.type === 'pause') {
      this.playing = false;
      this.report();
    } else if (m.type === 'seek' && this.tune) {
      this.drop();
      x.twn_seek(this.tune, m.frame);
      this.report();
    } else if (m.type === 'reopen' && this.tune) {
      const at = this.position();
      this.drop();
      const values = this.values.slice();
      values[m.index] = m.value;
      if (this.open(this.bytes, values)) x.twn_seek(this.tune, at);
      this.report();
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    let done = 0;
    while (this.playing && done < frames) {
      if (this.taken === this.filled) {
        if (this.last) {
          this.playing = false;
          this.report('ended');
          break;
        }
        this.filled = this.x.twn_render_planar(this.tune, this.interleaved, this.planar, kRenderFrames,
                                               this.channels);
        this.taken = 0;
        this.last = this.filled < kRenderFrames;
        if (!this.planes || this.planes[0].buffer !== this.memory.buffer) {
          this.planes = [0, 1].map((c) => new Float32Array(this.memory.buffer, this.planar + c * kRenderFrames * 4,
                                                           kRenderFrames));
        }
        continue;
      }
      const n = Math.min(frames - done, this.filled - this.taken);
      for (let c = 0; c < out.length; c++) {
        out[c].set(this.planes[Math.min(c, this.channels - 1)].subarray(this.taken, this.taken + n), done);
      }
      this.taken += n;
      done += n;
    }
    for (const plane of out) plane.fill(0, done);
    if (this.playing && ++this.blocks % kReportBlocks === 0) this.report();
    return true;
  }
}

registerProcessor('tarnwhistle', TarnwhistleProcessor);
