// The page's sound queue outside a browser, on an audio clock of its own:
// blocks start where the last ended, in whole frames, and keep their
// samples; a queue that ran dry or was reset starts its next block a lead
// ahead of the clock, never in the past; a block that would start too far
// ahead is left out.
//   node web/test/sound_queue_test.mjs PAGE_DIR
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const scope = {};
vm.runInNewContext(fs.readFileSync(path.join(process.argv[2], "sound-queue.js"), "utf8"), { globalThis: scope });
const { makeSoundQueue } = scope;

const RATE = 48000;
const START = 0.06 * RATE;    // the lead of a fresh start, in frames
const MAX_LAG = 0.15 * RATE;  // the furthest ahead a block may start
const BLOCK = 1920;

// A context whose clock each step sets, keeping every source started on it.
function fakeContext() {
  const started = [];
  const context = {
    sampleRate: RATE,
    currentTime: 0,
    destination: {},
    createBuffer: (channels, length, rate) => {
      const data = new Float32Array(length);
      return { numberOfChannels: channels, length, sampleRate: rate, data, copyToChannel: (from, c) => c === 0 && data.set(from) };
    },
    createBufferSource: () => {
      const source = { buffer: null, connected: false, connect: (to) => { source.connected = to === context.destination; },
        start: (when) => started.push({ frame: when * RATE, source }) };
      return source;
    },
    at: (frame) => { context.currentTime = frame / RATE; },
  };
  return { context, started };
}
const block = (first, length = BLOCK) => Float32Array.from({ length }, (_, i) => ((first + i) % 1000) / 1000);

// Each case: steps of [clock frame, block length] (a block played then), or
// "reset"; the frames where the blocks must start (null: left out).
const cases = [
  { name: "blocks on time join end to end from a lead after the first",
    steps: [[0, BLOCK], [1000, BLOCK], [2500, BLOCK], [4100, 700], [5000, BLOCK]],
    starts: [START, START + BLOCK, START + 2 * BLOCK, START + 3 * BLOCK, START + 3 * BLOCK + 700] },
  { name: "a first block on a clock that has run starts a lead after now, on a whole frame",
    steps: [[100000.4, BLOCK]], starts: [100001 + START] },
  { name: "after running dry the next block starts a lead ahead, not in the past",
    steps: [[0, BLOCK], [20000, BLOCK], [20100, BLOCK]], starts: [START, 20000 + START, 20000 + START + BLOCK] },
  { name: "a block that would start beyond the longest lag is left out, the next in time plays",
    steps: [[0, BLOCK], [0, BLOCK], [0, BLOCK], [0, BLOCK], [0, BLOCK], [3000, BLOCK]],
    starts: [START, START + BLOCK, START + 2 * BLOCK, null, null, START + 3 * BLOCK] },
  { name: "a reset starts the next block afresh",
    steps: [[0, BLOCK], "reset", [500, BLOCK]], starts: [START, 500 + START] },
  { name: "an empty block plays nothing", steps: [[0, 0], [0, BLOCK]], starts: [null, START] },
];

const failures = [];
for (const c of cases) {
  const { context, started } = fakeContext();
  const queue = makeSoundQueue(context);
  const got = [];
  let first = 0;
  for (const step of c.steps) {
    if (step === "reset") {
      queue.reset();
      continue;
    }
    const [frame, length] = step;
    context.at(frame);
    const samples = block(first, length);
    first += length;
    const before = started.length;
    const played = queue.play(samples);
    if (played !== (started.length === before + 1)) failures.push(`${c.name}: play() said ${played}, ${started.length - before} sources started`);
    if (!played) {
      got.push(null);
      continue;
    }
    const { frame: at, source } = started[started.length - 1];
    got.push(Math.abs(at - Math.round(at)) < 1e-6 ? Math.round(at) : at);
    const b = source.buffer;
    if (!source.connected) failures.push(`${c.name}: a source not connected to the output`);
    if (b.numberOfChannels !== 1 || b.sampleRate !== RATE || b.length !== length || b.data.some((v, i) => v !== samples[i]))
      failures.push(`${c.name}: a block's buffer does not hold its samples`);
  }
  if (JSON.stringify(got) !== JSON.stringify(c.starts)) failures.push(`${c.name}: blocks start at ${JSON.stringify(got)}, ${JSON.stringify(c.starts)} expected`);
}
for (const f of failures) console.log("FAIL " + f);
console.log(failures.length ? `sound queue: ${failures.length} failures` : `sound queue: ${cases.length} cases ok`);
process.exit(failures.length ? 1 : 0);
