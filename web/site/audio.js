// The page's speaker: the FM chip's samples, sent by the page as they are made, played in
// order. It starts once a cushion is queued; finding the queue empty while the program still
// runs is an underrun, counted, and the cushion is built again before sound resumes.
class KitSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.cushion = options.processorOptions.cushionSamples;
    this.chunks = [];
    this.offset = 0;  // into the first chunk
    this.queued = 0;
    this.playing = false;
    this.ended = false;
    this.reported = false;
    this.underruns = 0;
    this.underrunAt = [];  // samples played before each
    this.played = 0;
    this.mostQueued = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples) {
        this.chunks.push(message.samples);
        this.queued += message.samples.length;
        this.mostQueued = Math.max(this.mostQueued, this.queued);
        // More than three cushions waiting (the sound was held back, or the page caught up a
        // burst): only the newest cushion's worth is kept, as the window's queue is cut back.
        if (this.queued > 3 * this.cushion) this.cutTo(this.cushion);
      } else if (message.end) {
        this.ended = true;
      }
    };
  }

  cutTo(samples) {
    while (this.queued > samples) {
      const chunk = this.chunks[0];
      const n = Math.min(this.queued - samples, chunk.length - this.offset);
      this.offset += n;
      this.queued -= n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && (this.queued >= this.cushion || (this.ended && this.queued > 0))) {
      this.playing = true;
    }
    let i = 0;
    if (this.playing) {
      while (i < out.length && this.chunks.length > 0) {
        const chunk = this.chunks[0];
        const n = Math.min(out.length - i, chunk.length - this.offset);
        out.set(chunk.subarray(this.offset, this.offset + n), i);
        i += n;
        this.offset += n;
        this.queued -= n;
        if (this.offset === chunk.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      this.played += i;
      if (i < out.length) {
        if (!this.ended) {
          this.underruns += 1;
          this.underrunAt.push(this.played);
        }
        this.playing = false;
      }
    }
    out.fill(0, i);
    // The run is over and all of it played: the page may close the sound.
    if (this.ended && this.queued === 0 && !this.reported) {
      this.reported = true;
      this.port.postMessage({ underruns: this.underruns, underrunAt: this.underrunAt, played: this.played,
                              mostQueued: this.mostQueued });
    }
    return true;
  }
}

registerProcessor('kit-speaker', KitSpeaker);
