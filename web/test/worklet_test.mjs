// The sound worklet's ring buffer, outside a browser: the samples the page
// posts come out in order and whole, across the ring's wrap, after the
// start-up wait; a page that falls silent gives silence, not old samples.
//   node web/test/worklet_test.mjs PAGE_DIR
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const source = fs.readFileSync(path.join(process.argv[2], "sound-worklet.js"), "utf8");
let Processor = null;
const scope = {
  AudioWorkletProcessor: class {
    constructor() {
      this.port = { onmessage: null };
    }
  },
  registerProcessor: (name, cls) => {
    Processor = cls;
  },
};
vm.runInNewContext(source, scope);

const QUANTUM = 128;  // what the audio thread asks for at a time
const failures = [];
function render(p, quanta) {
  const out = [];
  for (let q = 0; q < quanta; q++) {
    const channel = new Float32Array(QUANTUM);
    p.process([], [[channel]]);
    out.push(...channel);
  }
  return out;
}

// Blocks of 1920 samples (40 ms), numbered so that order can be told, posted
// as the page does: one every 40 ms of audio time, 100 of them (more than
// the ring holds), the first two before the audio thread starts.
const p = new Processor();
const post = (block) => p.port.onmessage({ data: block });
let next = 1;
const block = () => Float32Array.from({ length: 1920 }, () => ((next++ % 30000) + 1) / 32768);
post(block());
post(block());
const heard = [];
for (let b = 2; b < 100; b++) {
  heard.push(...render(p, 15));  // 15 x 128 = 1920 samples
  post(block());
}
heard.push(...render(p, 30));
const first = heard.findIndex((v) => v !== 0);
const played = heard.slice(first).filter((v) => v !== 0);
for (let i = 1; i < played.length; i++) {
  const step = Math.round((played[i] - played[i - 1]) * 32768);
  if (step !== 1 && step !== 1 - 30000) {
    failures.push(`sample ${i} follows ${played[i - 1] * 32768} with ${played[i] * 32768}`);
    break;
  }
}
if (played.length !== 100 * 1920) failures.push(`${played.length} samples played of ${100 * 1920}`);
if (first !== 0) failures.push(`the first ${first} samples were silence although 80 ms were waiting`);

// Fallen silent: nothing more is posted, and what comes out is silence.
const after = render(p, 20);
if (after.some((v) => v !== 0)) failures.push("samples were played again after the page fell silent");

for (const f of failures) console.log("FAIL sound worklet: " + f);
if (!failures.length) console.log("ok   sound worklet");
process.exit(failures.length ? 1 : 0);
