// The page's end of the sound: an AudioContext at the rate the samples are made at (44100 Hz
// asked for), an AudioWorklet node that plays posted blocks in order (feed-worklet.js), and
// the count of frames posted ahead of what the node has played (the lead). Samples arrive as
// signed 16-bit integers (going to the graph as value / 32768) or as floats at full scale 1.0
// (going as they are, never clamped or wrapped), interleaved when stereo.
//
// Optionally keeps a copy of the first `recordFrames` frames it fed, and has the node keep
// the first `recordOutputFrames` frames it played (tests compare them). `rampSeconds` is the
// length of the gain ramps at a pause and at a fading flush (0: cut at once).

export class AudioFeed {
  // Made inside a user gesture (a click) so that the context may start. Rejects when the
  // browser has no Web Audio or no AudioWorklet. When the browser gives the context another
  // rate than `rate`, the samples are resampled to it in the worklet, unless
  // followContextRate: then the caller makes its samples at `feed.rate` (the context's).
  static async create({channels = 1, rate = 44100, recordFrames = 0, recordOutputFrames = 0,
                       followContextRate = false, rampSeconds = 0} = {}) {
    const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) throw new Error('this browser has no Web Audio');
    const context = new Context({sampleRate: rate, latencyHint: 'interactive'});
    if (!context.audioWorklet) throw new Error('this browser has no AudioWorklet');
    context.resume().catch(() => {});  // inside the gesture; a later click resumes too
    const sourceRate = followContextRate ? context.sampleRate : rate;
    await context.audioWorklet.addModule(new URL('feed-worklet.js', import.meta.url));
    const node = new AudioWorkletNode(context, 'tw-feed', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [channels],
      processorOptions: {channels, sourceRate, rampSeconds, recordFrames: recordOutputFrames},
    });
    node.connect(context.destination);
    return new AudioFeed(context, node, channels, sourceRate, recordFrames);
  }

  constructor(context, node, channels, rate, recordFrames) {
    this.context = context;
    this.node = node;
    this.channels = channels;
    this.rate = rate;    // of the samples fed, Hz
    this.generation = 0;
    this.fed = 0;        // frames posted since the last flush
    this.played = 0;     // frames the node has reported played since the last flush
    this.underruns = 0;  // as the node counts them
    this.recordFrames = recordFrames;
    this.record = null;  // made at the first feed, of the type fed
    this.recorded = 0;   // values kept in `record`
    this.flushes = [];   // `recorded` at each flush: where each generation's samples start
    this.dumped = [];    // callers waiting for the node's recorded output
    node.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'dump') {
        for (const resolve of this.dumped.splice(0)) resolve(m.output);
        return;
      }
      if (m.generation !== this.generation) return;
      this.played = m.played;
      this.underruns = m.underruns;
    };
  }

  // Frames posted and not played yet.
  lead() {
    return Math.max(0, this.fed - this.played);
  }

  // Posts `samples` (Int16Array or Float32Array, interleaved; copied).
  feed(samples) {
    if (this.recordFrames > 0 && !this.record) {
      this.record = new samples.constructor(this.recordFrames * this.channels);
    }
    if (this.record && this.recorded < this.record.length) {
      const n = Math.min(samples.length, this.record.length - this.recorded);
      this.record.set(samples.subarray(0, n), this.recorded);
      this.recorded += n;
    }
    let data;
    if (samples instanceof Float32Array) {
      data = samples.slice();
    } else {
      data = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) data[i] = samples[i] / 32768;
    }
    this.node.port.postMessage({type: 'samples', generation: this.generation, data},
                               [data.buffer]);
    this.fed += samples.length / this.channels;
  }

  // Drops everything posted and not played: the sound stops at once, or with `fade` after a
  // ramp down over what was queued (the next samples then ramp up).
  flush({fade = false} = {}) {
    this.generation++;
    this.flushes.push(this.recorded);
    this.fed = 0;
    this.played = 0;
    this.node.port.postMessage({type: 'flush', generation: this.generation, fade});
  }

  // Pauses (the gain ramps down, then the queue waits) or resumes (ramping up).
  pause(paused) {
    this.node.port.postMessage({type: 'pause', paused});
  }

  // The frames the node has played so far, as far as it keeps them (Float32Array,
  // interleaved; the gains of the ramps applied).
  output() {
    return new Promise((resolve) => {
      this.dumped.push(resolve);
      this.node.port.postMessage({type: 'dump'});
    });
  }

  // The recorded frames so far (a view of the type fed).
  recording() {
    return this.record ? this.record.subarray(0, this.recorded) : new Int16Array(0);
  }
}
