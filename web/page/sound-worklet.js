// Plays the virtual PC's 48 kHz sound: blocks of samples come from the page
// by the port and wait in a ring buffer until the audio thread takes them.
// When the buffer runs dry it plays silence; when it holds more than
// MAX_LAG_SAMPLES (the page was busy, then caught up), the oldest go, so
// that the sound stays close to the picture.
const RING_SAMPLES = 1 << 15;
const MAX_LAG_SAMPLES = 48000 * 0.12;

class NerithSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING_SAMPLES);
    this.readAt = 0;
    this.writeAt = 0;  // both count samples from the start; the ring wraps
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
    for (let i = 0; i < out.length; i++) {
      if (this.readAt < this.writeAt) {
        out[i] = this.ring[this.readAt % RING_SAMPLES];
        this.readAt++;
      } else {
        out[i] = 0;
      }
    }
    for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor("nerith-sound", NerithSound);
