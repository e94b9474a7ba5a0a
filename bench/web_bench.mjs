// The page's start-up and its cost in Debian's chromium (headless). Run by
// hand after web/build.sh; ./test.sh does not run it.
//
//   node bench/web_bench.mjs [SECONDS] [RESTARTS]   (default 20 s, 20 restarts)
//
// Start-up: the page opened, then opened again from the warm cache; the
// figures are the page's clock from the start of the navigation to the
// program running (its module loaded and started: keys reach it from
// then on) and to its first picture on the canvas. Goal: under 2 s.
//
// The show and modplay: each paced to the page's clock as a user sees it,
// after a click (sound on), measured over SECONDS once it plays: the CPU
// time of all of the browser's processes (renderer, GPU, audio, browser:
// the DevTools protocol's SystemInfo.getProcessInfo) per second of wall
// time is its share of a core, by process too (an empty page's share is
// measured first, for comparison); the main thread's busy time
// (TaskDuration) is the page's own part. The sound it made per wall second tells whether
// virtual time kept up (1.00: the 70 Hz retrace and all else in real
// time); pictures a second are those the program made and those the page
// drew. Goals: the show under 3% of a core, modplay under 5%.
//
// Restarts: the viewer run RESTARTS times in one page (as fast as it goes,
// to its menu and out), after as many runs first; the renderers' memory (their resident sets,
// from /proc, after a garbage collection) before and after, per restart. Goal:
// no growth.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(path.join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
const { CHROMIUM_FLAGS, chromiumPath, serve } = await import(path.join(root, "web", "test", "serve.mjs"));

const seconds = Number(process.argv[2] || 20);
const restarts = Number(process.argv[3] || 20);
const site = path.join(root, "build-web", "site");
if (!fs.existsSync(path.join(site, "noctivane.wasm"))) {
  console.error("no build-web/site: run web/build.sh first");
  process.exit(2);
}

const { server, base } = await serve(site);
const browserPath = chromiumPath();
if (!browserPath) throw new Error("no chromium on PATH");
const browser = await chromium.launch({ executablePath: browserPath, args: CHROMIUM_FLAGS });
const system = await browser.newBrowserCDPSession();
// CPU seconds of the browser's processes so far, in all and by kind.
const browserCpu = async () => {
  const { processInfo } = await system.send("SystemInfo.getProcessInfo");
  const byKind = {};
  for (const p of processInfo) byKind[p.type] = (byKind[p.type] || 0) + p.cpuTime;
  return { all: processInfo.reduce((sum, p) => sum + p.cpuTime, 0), byKind };
};
const shares = (a, b, wall) =>
  Object.keys(b.byKind)
    .map((kind) => [kind.replace(/\.mojom\.\w+$/, "").replace(/^audio$/, "audio service"), (100 * (b.byKind[kind] - (a.byKind[kind] || 0))) / wall])
    .filter(([, share]) => share >= 0.05)
    .sort((x, y) => y[1] - x[1])
    .map(([kind, share]) => `${kind} ${share.toFixed(2)}%`)
    .join(", ");
const processIds = async (type) => (await system.send("SystemInfo.getProcessInfo")).processInfo.filter((p) => p.type === type).map((p) => p.id);
const residentKb = (pid) => {
  const m = fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : 0;
};

try {
  // --- start-up, cold and warm ---------------------------------------------
  const context = await browser.newContext();
  const page = await context.newPage();
  const startup = [];
  for (const run of ["cold", "warm", "warm"]) {
    await page.goto(base + "?program=quendal");
    await page.waitForFunction(() => window.nerith && window.nerith.firstFrameAt > 0, null, { timeout: 30000 });
    const t = await page.evaluate(() => ({ running: window.nerith.runningAt, frame: window.nerith.firstFrameAt }));
    startup.push({ run, ...t });
  }
  for (const s of startup)
    console.log(`start-up (${s.run} cache): running after ${s.running.toFixed(0)} ms, first picture after ${s.frame.toFixed(0)} ms`);
  await page.close();

  // --- what the browser takes with nothing running --------------------------
  const idle = await context.newPage();
  await idle.goto("about:blank");
  await idle.waitForTimeout(2000);  // the start-up pages' processes settle
  const idleFrom = await browserCpu();
  await idle.waitForTimeout(seconds * 1000);
  const idleTo = await browserCpu();
  await idle.close();
  console.log(`empty page: the browser's processes ${((100 * (idleTo.all - idleFrom.all)) / seconds).toFixed(2)}% of a core ` +
    `(${shares(idleFrom, idleTo, seconds)})`);

  // --- the show and modplay in real time -------------------------------------
  for (const [program, warmUp] of [["noctivane", 9000], ["modplay", 2000]]) {
    const live = await context.newPage();
    const cdp = await context.newCDPSession(live);
    await cdp.send("Performance.enable", { timeDomain: "timeTicks" });
    await live.goto(base + "?program=" + program);
    await live.waitForFunction(() => window.nerith && window.nerith.state === "running", null, { timeout: 30000 });
    await live.mouse.click(5, 5);  // the gesture that lets sound start
    // The show's title screen and fade-in: its main loop runs from about 8 s on.
    await live.waitForTimeout(warmUp);
    const metric = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      const get = (name) => metrics.find((m) => m.name === name).value;
      const n = await live.evaluate(() => ({ samples: window.nerith.soundSamples, frames: window.nerith.frames, paints: window.nerith.paints }));
      return { at: get("Timestamp"), task: get("TaskDuration"), cpu: await browserCpu(), ...n };
    };
    const a = await metric();
    await live.waitForTimeout(seconds * 1000);
    const b = await metric();
    const wall = b.at - a.at;
    const share = (100 * (b.cpu.all - a.cpu.all)) / wall;
    const sound = await live.evaluate(() => window.nerith.soundOn);
    console.log(`${program}, ${wall.toFixed(1)} s${sound ? " with sound" : " (no sound)"}: the browser's processes ${share.toFixed(2)}% ` +
      `of a core (${shares(a.cpu, b.cpu, wall)}; the page's main thread ${((100 * (b.task - a.task)) / wall).toFixed(2)}%), ` +
      `virtual time ${((b.samples - a.samples) / 48000 / wall).toFixed(3)}x the wall clock, ` +
      `${((b.frames - a.frames) / wall).toFixed(1)} pictures a second made, ${((b.paints - a.paints) / wall).toFixed(1)} drawn`);
    await live.close();
  }
  await context.close();

  // --- restarts --------------------------------------------------------------
  const fresh = await browser.newContext();
  const viewer = await fresh.newPage();
  const cdp = await fresh.newCDPSession(viewer);
  await viewer.goto(base + "?program=quendal&realtime=off&keys=%2B10s,Esc");
  const ended = () => viewer.waitForFunction(() => window.nerith.state === "ended", null, { timeout: 60000 });
  await ended();
  // All renderers (the others are the browser's own, and idle).
  await cdp.send("Performance.enable");
  const jsHeap = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "JSHeapUsedSize").value;
  const memory = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    await viewer.waitForTimeout(300);
    return (await processIds("renderer")).reduce((sum, pid) => sum + residentKb(pid), 0);
  };
  // RESTARTS runs first: what the first runs leave stays (the script
  // engine's compiled code and the allocators' pools grow over the first
  // 20 to 50 runs and then hold).
  for (let i = 0; i < restarts; i++) {
    await viewer.evaluate(() => window.nerith.run());
    await ended();
  }
  const first = await memory();
  const firstHeap = await jsHeap();
  const series = [];
  for (let i = 0; i < restarts; i++) {
    await viewer.evaluate(() => window.nerith.run());
    await viewer.waitForFunction(() => window.nerith.state === "ended", null, { timeout: 60000 });
    if ((i + 1) % 5 === 0) series.push(((await memory()) / 1024).toFixed(1));
  }
  const last = await memory();
  const lastHeap = await jsHeap();
  console.log(`viewer restarted ${restarts} times: the renderers ${(first / 1024).toFixed(1)} MB before, ${(last / 1024).toFixed(1)} MB after ` +
    `(every 5: ${series.join(", ")}), ${((last - first) / 1024 / restarts).toFixed(2)} MB a restart; the page's JavaScript heap ` +
    `${(firstHeap / 1048576).toFixed(2)} MB before, ${(lastHeap / 1048576).toFixed(2)} MB after`);
  await fresh.close();
} finally {
  await browser.close();
  server.kill();
}
