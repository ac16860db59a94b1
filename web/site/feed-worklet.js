// The audio graph's end of the feed (AudioWorklet global scope). Plays the blocks of samples
// the page posts, in order, without gaps while any is queued; silence (and one underrun
// counted) when the queue runs dry. Samples are Float32Array, interleaved when stereo, at
// `sourceRate`; when the context runs at another rate they are resampled linearly (the last
// resort: the page asks for the source rate and Chromium gives it).
//
// Cuts without clicks: a pause ramps the gain down to 0 over `rampSeconds` before the queue
// stops being played, and back up on resume; a flush with `fade` plays the old queue on for
// the same ramp while its gain falls to 0, then starts the new samples with the gain rising
// from 0. A plain flush (and rampSeconds 0) cuts at once.
//
// Messages in:  {type: 'samples', generation, data}   {type: 'flush', generation, fade}
//               {type: 'pause', paused}   {type: 'dump'} (answered with {type: 'dump', output})
// Messages out: {generation, played, underruns}  (source frames played since the flush)
//
// `recordFrames` in the options keeps the first that many frames the node played (the gain
// applied; silence and resampling left out: at the source rate), interleaved, for tests that
// check what reached the graph.
class FeedProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.frame = new Float32Array(this.channels);
    this.step = o.sourceRate / sampleRate;  // source frames per output frame
    // Gain change per source frame while ramping; 1 means no ramp.
    this.gainStep = o.rampSeconds > 0 ? Math.min(1, 1 / (o.rampSeconds * o.sourceRate)) : 1;
    this.gain = 1;
    this.paused = false;
    this.old = null;  // the queue a fading flush left, played on while the gain falls
    this.generation = 0;
    this.reset();
    this.underruns = 0;
    this.blocks = 0;
    this.record = o.recordFrames > 0 ? new Float32Array(o.recordFrames * this.channels) : null;
    this.recorded = 0;
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'flush') {
        this.generation = m.generation;
        if (m.fade && this.gainStep < 1 && this.gain > 0 && !this.paused) {
          this.old = this.queue;
        } else if (m.fade && this.gainStep < 1) {
          this.gain = 0;  // nothing audible to fade: the new samples still ramp in
        }
        this.reset();
        this.report();
      } else if (m.type === 'samples' && m.generation === this.generation) {
        this.queue.blocks.push(m.data);
        this.starving = false;
      } else if (m.type === 'pause') {
        this.paused = m.paused;
        if (this.gainStep >= 1) this.gain = this.paused ? 0 : 1;
      } else if (m.type === 'dump') {
        const output = this.record ? this.record.slice(0, this.recorded) : new Float32Array(0);
        this.port.postMessage({type: 'dump', output}, [output.buffer]);
      }
    };
  }

  reset() {
    this.queue = {blocks: [], index: 0};  // index: next frame of blocks[0]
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

  // Copies the next frame of `queue` into frame[]; false when it is empty.
  static takeFrom(queue, channels, frame) {
    const blocks = queue.blocks;
    while (blocks.length > 0 && queue.index * channels >= blocks[0].length) {
      blocks.shift();
      queue.index = 0;
    }
    if (blocks.length === 0) return false;
    const at = queue.index * channels;
    for (let c = 0; c < channels; c++) frame[c] = blocks[0][at + c];
    queue.index++;
    return true;
  }

  // The next source frame into frame[], the gain applied; false for silence.
  take(frame) {
    if (this.old) {
      if (this.gain > 0 && FeedProcessor.takeFrom(this.old, this.channels, frame)) {
        this.scale(frame);
        this.gain = Math.max(0, this.gain - this.gainStep);
        return true;
      }
      this.old = null;
      this.gain = 0;
    }
    if (this.paused && this.gain <= 0) return false;  // paused: silence, not an underrun
    if (!FeedProcessor.takeFrom(this.queue, this.channels, frame)) {
      if (!this.starving) {
        this.starving = true;
        this.underruns++;
      }
      return false;
    }
    this.played++;
    this.scale(frame);
    this.gain = this.paused ? Math.max(0, this.gain - this.gainStep)
                            : Math.min(1, this.gain + this.gainStep);
    return true;
  }

  scale(frame) {
    if (this.gain !== 1) {
      for (let c = 0; c < this.channels; c++) frame[c] *= this.gain;
    }
    if (this.record && this.recorded < this.record.length) {
      this.record.set(frame, this.recorded);
      this.recorded += this.channels;
    }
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
