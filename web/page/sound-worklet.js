// Plays the virtual PC's 48 kHz sound: blocks of samples (about 40 ms each)
// come from the page by the port and wait in a ring buffer until the audio
// thread takes them. Playing starts once START_SAMPLES wait, so that the
// next block comes before the buffer runs dry; when it does run dry (the
// page was busy) it plays silence and waits for START_SAMPLES again. When
// it holds more than MAX_LAG_SAMPLES (the page caught up), the oldest go,
// so that the sound stays close to the picture.
const RING_SAMPLES = 1 << 15;
const START_SAMPLES = 48000 * 0.06;
const MAX_LAG_SAMPLES = 48000 * 0.15;

class NerithSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING_SAMPLES);
    this.readAt = 0;
    this.writeAt = 0;  // both count samples from the start; the ring wraps
    this.playing = false;
    this.port.onmessage = (event) => this.take(event.data);
  }

  take(block) {
    for (let i = 0; i < block.length; i++) {
      this.ring[this.writeAt % RING_SAMPLES] = block[i];
      this.writeAt++;
    }
    if (this.writeAt - this.readAt > MAX_LAG_SAMPLES) this.readAt = this.writeAt - MAX_LAG_SAMPLES;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.writeAt - this.readAt >= START_SAMPLES) this.playing = true;
    for (let i = 0; i < out.length; i++) {
      if (this.playing && this.readAt < this.writeAt) {
        out[i] = this.ring[this.readAt % RING_SAMPLES];
        this.readAt++;
      } else {
        out[i] = 0;
        this.playing = false;
      }
    }
    for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor("nerith-sound", NerithSound);
