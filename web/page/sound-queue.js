// Plays the virtual PC's sound on Web Audio: each block of samples that the
// page gathers (about 40 ms) becomes an AudioBuffer that an
// AudioBufferSourceNode starts right where the last one ends on the audio
// clock, so that the audio thread plays them with no script of the page's
// to run for every 128 samples. Start times are whole sample frames: the
// blocks join without a gap or an overlap.
//
// The first block starts START_S after it came, so that the next one comes
// before it has played out; when the queue has run dry (the page was busy)
// the next block starts that far ahead again. A block that would start more
// than MAX_LAG_S ahead (the page caught up on a lag) is left out, so that
// the sound stays close to the picture.
"use strict";

(function (scope) {
  const START_S = 0.06;
  const MAX_LAG_S = 0.15;

  function makeSoundQueue(context) {
    const rate = context.sampleRate;
    const startFrames = Math.round(START_S * rate);
    const maxLagFrames = Math.round(MAX_LAG_S * rate);
    let nextFrame = 0;  // where the next block starts, in frames of the audio clock
    return {
      // Plays `samples` (a Float32Array, mono) after those before; false
      // when left out.
      play(samples) {
        if (samples.length === 0) return false;
        const now = Math.ceil(context.currentTime * rate);
        if (nextFrame <= now) nextFrame = now + startFrames;
        else if (nextFrame - now > maxLagFrames) return false;
        const buffer = context.createBuffer(1, samples.length, rate);
        buffer.copyToChannel(samples, 0);
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(context.destination);
        source.start(nextFrame / rate);
        nextFrame += samples.length;
        return true;
      },
      // The next block starts afresh (a new run, the sound card resumed).
      reset() {
        nextFrame = 0;
      },
    };
  }

  scope.makeSoundQueue = makeSoundQueue;
})(typeof window === "object" ? window : globalThis);
