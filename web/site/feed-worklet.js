// The audio graph's end of the feed (AudioWorklet global scope). Plays the blocks of samples
// the page posts, in order, without gaps while any is queued; silence (and one underrun
// counted) when the queue runs dry. Samples are Float32Array, interleaved when stereo, at
// `sourceRate`; when the context runs at another rate they are resampled linearly (the last
// resort: the page asks for the source rate and Chromium gives it).
//
// Messages in:  {type: 'samples', generation, data}   {type: 'flush', generation}
// Messages out: {generation, played, underruns}  (source frames played since the flush)
class FeedProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.frame = new Float32Array(this.channels);
    this.step = o.sourceRate / sampleRate;  // source frames per output frame
    this.generation = 0;
    this.reset();
    this.underruns = 0;
    this.blocks = 0;
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'flush') {
        this.generation = m.generation;
        this.reset();
        this.report();
      } else if (m.type === 'samples' && m.generation === this.generation) {
        this.queue.push(m.data);
        this.starving = false;
      }
    };
  }

  reset() {
    this.queue = [];
    this.index = 0;     // next frame of queue[0]
    this.played = 0;    // source frames taken since the flush
    this.frac = 1;      // resampling: position between `prev` and `cur` (1: take a frame)
    this.prev = new Float32Array(this.channels);
    this.cur = new Float32Array(this.channels);
    this.starving = true;
  }

  report() {
    this.port.postMessage({generation: this.generation, played: this.played,
                           underruns: this.underruns});
  }

  // Copies the next source frame into frame[]; false when the queue is empty.
  take(frame) {
    while (this.queue.length > 0 && this.index * this.channels >= this.queue[0].length) {
      this.queue.shift();
      this.index = 0;
    }
    if (this.queue.length === 0) {
      if (!this.starving) {
        this.starving = true;
        this.underruns++;
      }
      return false;
    }
    const block = this.queue[0];
    const at = this.index * this.channels;
    for (let c = 0; c < this.channels; c++) frame[c] = block[at + c];
    this.index++;
    this.played++;
    return true;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const frame = this.frame;
    if (this.step === 1) {
      for (let i = 0; i < n; i++) {
        const ok = this.take(frame);
        for (let c = 0; c < out.length; c++) out[c][i] = ok ? frame[Math.min(c, this.channels - 1)] : 0;
      }
    } else {
      // Linear interpolation between the frames `prev` and `cur`, `frac` of the way.
      for (let i = 0; i < n; i++) {
        let starved = false;
        while (this.frac >= 1) {
          this.prev.set(this.cur);
          if (!this.take(this.cur)) {
            starved = true;
            break;
          }
          this.frac -= 1;
        }
        for (let c = 0; c < out.length; c++) {
          const k = Math.min(c, this.channels - 1);
          out[c][i] = starved ? 0 : this.prev[k] + (this.cur[k] - this.prev[k]) * this.frac;
        }
        if (!starved) this.frac += this.step;
      }
    }
    if (++this.blocks % 8 === 0) this.report();
    return true;
  }
}

registerProcessor('tw-feed', FeedProcessor);
