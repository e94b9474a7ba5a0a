// The page's start-up and the show's cost in it, in Debian's chromium
// (headless), with the browser's own task timing. Run by hand after
// web/build.sh; ./test.sh does not run it.
//
//   node bench/web_bench.mjs [SECONDS]      (default 20 s of the show)
//
// Start-up: the page opened, then opened again from the warm cache; the
// figures are the page's clock from the start of the navigation to the
// program running (its module loaded and started: keys reach it from
// then on) and to its first picture on the canvas. Goal: under 2 s.
//
// The show: paced to the page's clock as a user sees it, after a click
// (sound on). Over SECONDS of its main loop, the main thread's busy time
// (the DevTools protocol's TaskDuration, all tasks of the page) per
// second of wall time is its share of a core; the sound it made per wall
// second tells whether virtual time kept up (1.00: the 70 Hz retrace and
// everything else in real time). Goal: under 10% of a core.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(path.join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
const { CHROMIUM_FLAGS, chromiumPath, serve } = await import(path.join(root, "web", "test", "serve.mjs"));

const seconds = Number(process.argv[2] || 20);
const site = path.join(root, "build-web", "site");
if (!fs.existsSync(path.join(site, "noctivane.wasm"))) {
  console.error("no build-web/site: run web/build.sh first");
  process.exit(2);
}

const { server, base } = await serve(site);
const browserPath = chromiumPath();
if (!browserPath) throw new Error("no chromium on PATH");
const browser = await chromium.launch({ executablePath: browserPath, args: CHROMIUM_FLAGS });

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

  // --- the show in real time -----------------------------------------------
  const show = await context.newPage();
  const cdp = await context.newCDPSession(show);
  await cdp.send("Performance.enable", { timeDomain: "timeTicks" });
  await show.goto(base + "?program=noctivane");
  await show.waitForFunction(() => window.nerith && window.nerith.state === "running", null, { timeout: 30000 });
  await show.mouse.click(10, 10);  // the gesture that lets sound start
  // The title screen, the fade-in: the main loop runs from about 8 s on.
  await show.waitForTimeout(9000);
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const get = (name) => metrics.find((m) => m.name === name).value;
    const { samples, frames } = await show.evaluate(() => ({ samples: window.nerith.soundSamples, frames: window.nerith.frames }));
    return { at: get("Timestamp"), task: get("TaskDuration"), script: get("ScriptDuration"), samples, frames };
  };
  const a = await metric();
  await show.waitForTimeout(seconds * 1000);
  const b = await metric();
  const wall = b.at - a.at;
  console.log(`show, ${wall.toFixed(1)} s of its main loop: main thread busy ${((100 * (b.task - a.task)) / wall).toFixed(2)}% ` +
    `of a core (script ${((100 * (b.script - a.script)) / wall).toFixed(2)}%), ` +
    `virtual time ${((b.samples - a.samples) / 48000 / wall).toFixed(3)}x the wall clock, ` +
    `${((b.frames - a.frames) / wall).toFixed(2)} pictures a second`);
  await show.close();
  await context.close();
} finally {
  await browser.close();
  server.kill();
}
