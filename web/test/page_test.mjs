// The page in a real browser: Debian's chromium, headless, driven by
// playwright-core (which never downloads a browser of its own here: it is
// given the one on PATH). Each case runs a program in the page with a key
// script in the URL and runs the native program headless with the same
// script; the canvas at each snapshot must equal the native PNG snapshot
// pixel for pixel, and a recording must equal the native one byte for byte.
//
//   node web/test/page_test.mjs SITE_DIR NATIVE_BUILD_DIR SOURCE_DIR
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";
import * as fflate from "fflate";

import { CHROMIUM_FLAGS, chromiumPath, serve } from "./serve.mjs";

const [siteDir, nativeDir, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "nerith-web-"));
let failures = 0;

function fail(caseName, message) {
  failures++;
  console.log(`FAIL ${caseName}: ${message}`);
}

// --- the native side --------------------------------------------------------
// Headless, or (`terminal`) live on a pseudo-terminal of script(1), as
// modplay plays with its status line and keys only there.
// The page always has a sound output; a live native run gets SDL's dummy
// sound card, so that it has one too wherever it runs (without one,
// modplay's status says that the song plays silently).
function runNative(program, args, terminal, cwd) {
  const exe = path.join(nativeDir, "apps", program);
  const env = { ...process.env, SDL_AUDIODRIVER: "dummy" };
  const r = terminal
    ? spawnSync("script", ["-qec", [exe, ...args].map((a) => "'" + a.replace(/'/g, "'\\''") + "'").join(" "), "/dev/null"],
        { encoding: "utf8", cwd, env })
    : spawnSync(exe, args, { encoding: "utf8", cwd, env });
  if (r.error) throw r.error;
  return { code: r.status, stderr: r.stderr };
}

// --- the served page -----------------------------------------------------------
// As a person types it: "+" and "," of a key script left as they are.
function pageUrl(base, program, params) {
  const all = { program, realtime: "off", ...params };
  const encode = (v) => encodeURIComponent(v).replace(/%2B/g, "+").replace(/%2C/g, ",");
  return base + "?" + Object.entries(all).map(([k, v]) => k + "=" + encode(v)).join("&");
}

async function waitForEnd(page, timeout = 120000) {
  await page.waitForFunction(() => window.nerith && window.nerith.state === "ended", null, { timeout });
  return page.evaluate(() => ({
    code: window.nerith.exitCode,
    errors: window.nerith.errors,
    snapshots: window.nerith.snapshots,
    closing: window.nerith.closing,
    recording: window.nerith.recording ? Array.from(window.nerith.recording) : null,
  }));
}

// The pixels of two PNG pictures compared in the page: the same size and
// the same colour at every pixel, or what differs.
async function comparePngs(page, webPng, nativePng) {
  return page.evaluate(
    async ([a, b]) => {
      const decode = async (url) => {
        const bitmap = await createImageBitmap(await (await fetch(url)).blob());
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext("2d");
        g.drawImage(bitmap, 0, 0);
        return { width: c.width, height: c.height, data: g.getImageData(0, 0, c.width, c.height).data };
      };
      const [x, y] = [await decode(a), await decode("data:image/png;base64," + b)];
      if (x.width !== y.width || x.height !== y.height) return `size ${x.width}x${x.height}, native ${y.width}x${y.height}`;
      let differing = 0;
      for (let i = 0; i < x.data.length; i++) if (x.data[i] !== y.data[i]) differing++;
      return differing ? `${differing} channel values differ` : "";
    },
    [webPng, nativePng.toString("base64")],
  );
}

async function checkSnapshots(page, caseName, result, nativePrefix, expected) {
  const names = result.snapshots.map((s) => s.name);
  if (names.length !== expected) fail(caseName, `${names.length} snapshots (${names.join(" ")}), ${expected} expected`);
  for (const snap of result.snapshots) {
    const number = snap.name.slice(snap.name.lastIndexOf("-") + 1);
    const native = `${nativePrefix}-${number}.png`;
    if (!fs.existsSync(native)) {
      fail(caseName, `no native snapshot ${native}`);
      continue;
    }
    const why = await comparePngs(page, snap.png, fs.readFileSync(native));
    if (why) fail(caseName, `snapshot ${number}: ${why}`);
  }
}

// --- the cases --------------------------------------------------------------------
// Each: the program, the page's parameters, the native arguments that mean
// the same, and how many snapshots (the exit one included) both must give.
function cases() {
  const pack = path.join(work, "pack.zip");
  // A pack zipped with its folder, with an entry that would lead out of the
  // archive and a stored one whose data no longer match their checksum:
  // both left out, with the same lines as the native mount gives.
  const samples = path.join(sourceDir, "samples");
  const files = {};
  for (const name of ["WELCOME.ANS", "COLOURS.ANS", "BOXES.ANS"]) files["pack/" + name] = fs.readFileSync(path.join(samples, name));
  files["../evil.ans"] = new TextEncoder().encode("gone");
  const damaged = "a stored entry whose bytes were changed after it was zipped";
  files["pack/DAMAGED.ANS"] = [new TextEncoder().encode(damaged), { level: 0 }];
  const zip = fflate.zipSync(files, { level: 6 });
  const at = Buffer.from(zip).indexOf(damaged);
  zip[at] ^= 0x20;
  fs.writeFileSync(pack, zip);

  // Loose files chosen in the page: a drive of their own, with the
  // catalogue made from them.
  const loose = path.join(work, "loose");
  fs.mkdirSync(loose);
  const looseFiles = ["WELCOME.ANS", "SHADES.ANS"].map((name) => {
    fs.copyFileSync(path.join(samples, name), path.join(loose, name));
    return path.join(loose, name);
  });

  // Archives in the early ZIP methods, which the page decodes with the
  // drive's own decoders: the fuzz seeds made by the test encoders, and the
  // corpus's archives made by the DOS archivers when the corpus is there.
  const early = [];
  for (const seed of ["legacy_shrink", "legacy_reduce4", "legacy_implode_8k_literals", "legacy_implode_4k"]) {
    const copy = path.join(work, seed + ".zip");
    fs.copyFileSync(path.join(sourceDir, "tests", "fuzz", "corpus", "archive", seed), copy);
    early.push(copy);
  }
  const corpus = path.join(sourceDir, "..", "shared", "corpus", "zip");
  if (fs.existsSync(corpus)) {
    for (const name of ["HWSHRINK.ZIP", "HWREDUCE.ZIP", "HWIMPODE.ZIP"]) {
      const copy = path.join(work, name);
      fs.copyFileSync(path.join(corpus, name), copy);
      early.push(copy);
    }
  } else {
    console.log("skip the corpus's early ZIP archives: no " + corpus);
  }
  const earlyCases = early.map((archive) => ({
    name: "viewer on " + path.basename(archive) + ", in an early ZIP method",
    program: "quendal",
    keys: "+9s,snap,Enter,+2s,snap,Esc,Esc",
    prepare: async (page) => page.setInputFiles("#pack-files", archive),
    // Named as the page names a chosen file: from its folder.
    native: [path.basename(archive)],
    cwd: work,
    snapshots: 3,
    sameMessages: true,
  }));

  const showDrive = path.join(work, "show-drive");
  fs.mkdirSync(showDrive);
  const module = path.join(nativeDir, "payload", "murkeld.mod");
  return [
    {
      name: "viewer on the bundled samples",
      program: "quendal",
      keys: "+1s,snap,+2s,snap,+6s,snap,Enter,+2s,snap,PgDn,snap,Esc,Down,Down,Enter,+2s,snap,Esc,Esc",
      native: ["--pc-drive=" + samples],
      snapshots: 7,
      closing: "Thanks for reading. Nerith greets every artist of the scene.",
    },
    {
      // The page's own keyboard: its key codes reach the PC as the window's
      // do, and Alt+Enter stays the page's (full screen).
      name: "viewer driven by keys typed on the page",
      program: "quendal",
      typed: ["Alt+Enter", "Enter", "Escape", "Escape"],
      code: 0,
      closing: "Thanks for reading. Nerith greets every artist of the scene.",
    },
    {
      name: "viewer on a ZIP chosen in the page",
      program: "quendal",
      keys: "+9s,snap,Down,Enter,+2s,snap,Esc,Esc",
      prepare: async (page) => page.setInputFiles("#pack-files", pack),
      // Named as the page names a chosen file: from its folder.
      native: ["pack.zip"],
      cwd: work,
      snapshots: 3,
      sameMessages: true,
    },
    ...earlyCases,
    {
      name: "viewer on files chosen in the page",
      program: "quendal",
      keys: "+9s,snap,Down,Enter,+2s,snap,Esc,Esc",
      prepare: async (page) => page.setInputFiles("#pack-files", looseFiles),
      native: ["loose"],
      cwd: work,
      snapshots: 3,
      sameMessages: true,
    },
    {
      name: "show",
      program: "noctivane",
      keys: "+2s,snap,+6s,snap,+3s,snap,Esc",
      native: ["--pc-drive=" + showDrive],
      snapshots: 4,
      closing: "noctivane by Tarn Veskel of Nerith",
    },
    {
      name: "show with its device menu",
      program: "noctivane",
      args: "-O",
      keys: "+2s,snap,2,+7s,snap,Esc",
      native: ["--pc-drive=" + showDrive, "-O"],
      snapshots: 3,
    },
    {
      name: "show's first ten seconds of sound",
      program: "noctivane",
      params: { "time-limit": "10", record: "show.wav" },
      native: ["--pc-drive=" + showDrive, "--pc-time-limit=10"],
      record: path.join(work, "show.wav"),
    },
    {
      // Started from the address, with none chosen: the show's module.
      name: "modplay on the show's module",
      program: "modplay",
      keys: "+2s,snap,q",
      native: [path.basename(module), "--device=speaker", "--rate=12000", "--pc-realtime=off"],
      cwd: path.dirname(module),
      terminal: true,
      snapshots: 2,
    },
    {
      name: "modplay on a Sound Blaster",
      program: "modplay",
      keys: "+3s,snap,q",
      prepare: async (page) => {
        await page.selectOption("#module-device", "sb");
        await page.setInputFiles("#module-file", module);
      },
      params: { record: "module.wav" },
      // From the module's folder, as the page plays it.
      native: [path.basename(module), "--device=sb", "--rate=12000", "--pc-realtime=off"],
      cwd: path.dirname(module),
      terminal: true,
      record: path.join(work, "module.wav"),
      snapshots: 2,
    },
  ];
}

async function runCase(browser, base, c) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => fail(c.name, "page error: " + e.message));
  const params = { ...(c.params || {}) };
  if (c.keys) params.keys = c.keys;
  if (c.args) params.args = c.args;
  const prefix = path.join(work, c.program + "-" + failures + "-" + Math.random().toString(36).slice(2, 8));
  if (c.snapshots) params.snap = "s";
  const url = pageUrl(base, c.program, params);
  // Cases with something to choose first load the page without starting;
  // a chosen file opens at once.
  if (c.prepare) {
    const query = new URLSearchParams(url.split("?")[1]);
    query.delete("program");
    await page.goto(base + "?" + query.toString());
    await page.click(`#programs button[data-program="${c.program}"]`);
    await c.prepare(page);
  } else {
    await page.goto(url);
  }
  // Keys typed on the page's keyboard, a second of the page's time apart.
  for (const key of c.typed || []) {
    await page.waitForTimeout(1000);
    await page.keyboard.press(key);
  }
  const result = await waitForEnd(page);
  if (c.typed) {
    if (result.code !== c.code) fail(c.name, `exit code ${result.code}, ${c.code} expected: ${result.errors.join(" / ")}`);
    if (!result.closing.includes(c.closing)) fail(c.name, `the text under the canvas is ${JSON.stringify(result.closing.trim())}`);
    console.log(`${failures ? "...." : "ok  "} ${c.name}`);
    await page.close();
    return;
  }

  const nativeArgs = c.terminal ? [...c.native] : [...c.native, "--pc-display=none"];
  if (c.keys) nativeArgs.push("--pc-keys=" + c.keys);
  if (c.snapshots) nativeArgs.push("--pc-snap=" + prefix);
  if (c.record) nativeArgs.push(c.program === "modplay" ? "--wav=" + c.record : "--pc-record=" + c.record);
  const native = runNative(c.program, nativeArgs, c.terminal, c.cwd);

  if (result.code !== native.code) fail(c.name, `exit code ${result.code}, native ${native.code}: ${result.errors.join(" / ")}`);
  if (c.snapshots) await checkSnapshots(page, c.name, result, prefix, c.snapshots);
  if (c.sameMessages) {
    const nativeLines = native.stderr.split("\n").filter(Boolean);
    if (JSON.stringify(result.errors) !== JSON.stringify(nativeLines))
      fail(c.name, `messages ${JSON.stringify(result.errors)}, native ${JSON.stringify(nativeLines)}`);
  }
  if (c.record) {
    const nativeWav = fs.readFileSync(c.record);
    const webWav = result.recording ? Buffer.from(result.recording) : Buffer.alloc(0);
    if (webWav.length < 44 || !webWav.equals(nativeWav)) {
      let at = 0;
      while (at < webWav.length && at < nativeWav.length && webWav[at] === nativeWav[at]) at++;
      fail(c.name, `recording of ${webWav.length} bytes, native ${nativeWav.length}; first difference at byte ${at}`);
    }
  }
  if (c.closing && !result.closing.includes(c.closing))
    fail(c.name, `the text under the canvas is ${JSON.stringify(result.closing.trim())}, not ${JSON.stringify(c.closing)}`);
  console.log(`${failures ? "...." : "ok  "} ${c.name}`);
  await page.close();
}

// --- the page as people use it ------------------------------------------------
// Where an element is on the screen, and whether all of it is in the
// viewport.
async function placeOf(page, selector) {
  return page.evaluate((sel) => {
    const e = document.querySelector(sel);
    const r = e.getBoundingClientRect();
    const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
      r.right <= window.innerWidth + 0.5 && r.bottom <= window.innerHeight + 0.5;
    return { left: r.left, top: r.top, width: r.width, height: r.height, inside, hidden: e.hidden, text: e.textContent };
  }, selector);
}
const isFourByThree = (r) => Math.abs(r.width / r.height - 4 / 3) < 0.01;
// How many of the screen's pixels are not black.
const litPixels = (page) => page.evaluate(() => {
  const c = document.getElementById("canvas");
  const g = document.createElement("canvas");
  g.width = c.width;
  g.height = c.height;
  const x = g.getContext("2d");
  x.drawImage(c, 0, 0);
  const d = x.getImageData(0, 0, g.width, g.height).data;
  let lit = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) lit++;
  return lit;
});
// A drop of files (name and bytes) on the picture, as a file manager's.
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([Uint8Array.from(atob(f.data), (ch) => ch.charCodeAt(0))], f.name));
    const target = document.getElementById("canvas");
    target.dispatchEvent(new DragEvent("dragover", { dataTransfer: dt, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files.map((f) => ({ name: f.name, data: Buffer.from(f.data).toString("base64") })));
}
// The message over the picture: shown, inside the viewport, in the
// program's words.
async function checkMessage(page, caseName, expected) {
  await page.waitForFunction(() => !document.getElementById("message").hidden, null, { timeout: 30000 });
  const m = await placeOf(page, "#message");
  if (!m.inside) fail(caseName, `the message is not inside the viewport: ${JSON.stringify(m)}`);
  const shown = m.text.replace(/^×/, "").trim();
  if (shown !== expected) fail(caseName, `the message is ${JSON.stringify(shown)}, the command line's ${JSON.stringify(expected)}`);
  if (/\/dropped|\/packs|--pc-/.test(shown)) fail(caseName, `the message names the page's insides: ${shown}`);
}
const SAMPLE_KEYS = "Menu: ↑ ↓ PgUp PgDn Home End choose, Enter opens, F1 25/50 lines, Esc ends.";

function useCases() {
  const samples = path.join(sourceDir, "samples");
  const welcome = fs.readFileSync(path.join(samples, "WELCOME.ANS"));
  return [
    {
      name: "layout at 1366x768 and 390x844: picture and hint in view, before and during a run",
      run: async (browser, base) => {
        for (const [width, height, touch] of [[1366, 768, false], [390, 844, true]]) {
          const what = `${width}x${height}`;
          const context = await browser.newContext({ viewport: { width, height }, hasTouch: touch, isMobile: touch });
          const page = await context.newPage();
          await page.goto(base);
          // The landing screen: the viewer's first screen and what to do.
          await page.waitForFunction(() => window.nerith.still === "quendal", null, { timeout: 30000 });
          for (const sel of ["#canvas", "#hint", "#landing"]) {
            const r = await placeOf(page, sel);
            if (!r.inside) fail(what, `${sel} is not inside the viewport on the landing screen: ${JSON.stringify(r)}`);
          }
          if ((await litPixels(page)) < 10000) fail(what, "the landing screen shows no picture");
          if (!(await placeOf(page, "#hint")).text.includes("Drop an art pack")) fail(what, "the landing hint says nothing of what to do");
          const touchKeys = await placeOf(page, "#touch-keys");
          if (touch && (touchKeys.hidden || !touchKeys.inside)) fail(what, "no touch keys in view on a touch screen");
          if (!touch && !touchKeys.hidden) fail(what, "touch keys without a touch screen");
          // The choosers and Start are reached with Tab.
          if (!touch) {
            const reached = [];
            for (let i = 0; i < 12; i++) {
              await page.keyboard.press("Tab");
              reached.push(await page.evaluate(() => document.activeElement.textContent.trim()));
            }
            for (const label of ["Open files…", "Open a folder…", "Start"])
              if (!reached.includes(label)) fail(what, `Tab does not reach ${label}: ${reached.join(" | ")}`);
            await page.evaluate(() => document.activeElement.blur());
          }
          // Enter on the page starts the viewer; nothing scrolls.
          await page.keyboard.press("Enter");
          await page.waitForFunction(() => window.nerith.state === "running", null, { timeout: 30000 });
          await page.waitForTimeout(1500);
          const canvas = await placeOf(page, "#canvas");
          const hint = await placeOf(page, "#hint");
          if (!canvas.inside || !hint.inside) fail(what, `picture ${JSON.stringify(canvas)} or hint ${JSON.stringify(hint)} not in view during the run`);
          if (!isFourByThree(canvas)) fail(what, `the picture is ${canvas.width}x${canvas.height}, not 4:3`);
          if (!hint.text.includes(SAMPLE_KEYS)) fail(what, `the hint during the run is ${JSON.stringify(hint.text)}`);
          const look = await page.evaluate(() => ({
            scrollY: window.scrollY, backing: document.getElementById("canvas").width,
            backingHeight: document.getElementById("canvas").height,
            rendering: document.getElementById("canvas").style.imageRendering,
          }));
          if (look.scrollY !== 0) fail(what, `the page scrolled to ${look.scrollY}`);
          // Nine-dot text is 720x400: a whole multiple of its width where it
          // fits; pixelated only where both ways are whole.
          if (width === 1366 && look.backing % 720 !== 0) fail(what, `the picture is ${look.backing} pixels wide, no whole multiple of 720`);
          const whole = look.backing % 720 === 0 && look.backingHeight % 400 === 0;
          if (look.rendering !== (whole ? "pixelated" : "auto")) fail(what, `image-rendering ${look.rendering} at ${look.backing} pixels`);
          await context.close();
        }
      },
    },
    {
      name: "full screen at 800x1000 keeps 4:3 with bars",
      run: async (browser, base) => {
        const context = await browser.newContext({ viewport: { width: 800, height: 1000 } });
        const page = await context.newPage();
        await page.goto(base + "?program=noctivane&realtime=off&keys=%2B3s,Esc");
        await page.waitForFunction(() => window.nerith.state !== "starting", null, { timeout: 30000 });
        await page.click("#full-screen");
        await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 10000 });
        await page.waitForTimeout(300);
        const r = await placeOf(page, "#canvas");
        const pictureWidth = await page.evaluate(() => window.nerith.pictureWidth);
        // The widest whole multiple of the picture's width on the screen.
        const widest = Math.floor(800 / pictureWidth) * pictureWidth;
        if (!isFourByThree(r) || Math.round(r.width) !== widest || !r.inside)
          fail("full screen", `the picture is ${JSON.stringify(r)} on 800x1000, ${widest} wide expected`);
        if (Math.abs(r.top - (1000 - r.height) / 2) > 1 || Math.abs(r.left - (800 - r.width) / 2) > 1)
          fail("full screen", `the picture is not centred: ${JSON.stringify(r)}`);
        await context.close();
      },
    },
    {
      name: "a tab clicked during a run changes nothing, and keys still reach the PC",
      run: async (browser, base) => {
        const page = await browser.newPage();
        await page.goto(base + "?program=quendal");
        await page.waitForFunction(() => window.nerith.state === "running", null, { timeout: 30000 });
        const tab = await placeOf(page, '#programs button[data-program="noctivane"]');
        await page.mouse.click(tab.left + tab.width / 2, tab.top + tab.height / 2);
        const after = await page.evaluate(() => ({
          selected: document.querySelector('#programs button[aria-selected="true"]').dataset.program,
          hint: document.getElementById("hint").textContent,
          panel: document.querySelector('.choice[data-for="quendal"]').hidden,
        }));
        if (after.selected !== "quendal" || after.panel || !after.hint.includes(SAMPLE_KEYS))
          fail("tab during a run", `after the click: ${JSON.stringify(after)}`);
        // The intro's keys typed now would be taken too; the viewer ends by
        // Esc in its menu.
        await page.waitForTimeout(9000);
        await page.keyboard.press("Enter");
        await page.waitForTimeout(1500);
        await page.keyboard.press("Escape");
        await page.waitForTimeout(500);
        await page.keyboard.press("Escape");
        const result = await waitForEnd(page, 30000);
        if (result.code !== 0 || !result.closing.includes("Thanks for reading"))
          fail("tab during a run", `the keys did not end the viewer: exit ${result.code}`);
        await page.close();
      },
    },
    {
      // Stop holds Esc until the program has ended by its own exit: the
      // viewer leaves its document, then its menu.
      name: "Stop ends a run the way Esc does",
      run: async (browser, base) => {
        const page = await browser.newPage();
        await page.goto(base + "?program=quendal&realtime=off&keys=%2B9s,Enter");
        await page.waitForFunction(() => window.nerith.state === "running", null, { timeout: 30000 });
        await page.waitForTimeout(1000);
        if ((await page.textContent("#start")) !== "Stop") fail("Stop", "the Start button is not Stop during a run");
        await page.click("#start");
        const result = await waitForEnd(page, 30000);
        if (result.code !== 0 || !result.closing.includes("Thanks for reading"))
          fail("Stop", `exit code ${result.code}, closing ${JSON.stringify(result.closing.trim())}`);
        if ((await page.textContent("#start")) !== "Start again") fail("Stop", "the button is not Start again after the run");
        await page.close();
      },
    },
    {
      name: "a dropped file the viewer cannot show: its name in the message over the picture",
      run: async (browser, base) => {
        const page = await browser.newPage();
        await page.goto(base);
        const name = "photo.png";
        const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 1, 2, 3]);
        fs.writeFileSync(path.join(work, name), bytes);
        const native = runNative("quendal", [name, "--pc-display=none"], false, work);
        await dropFiles(page, [{ name, data: bytes }]);
        const result = await waitForEnd(page, 30000);
        if (result.code !== native.code) fail("dropped picture", `exit code ${result.code}, native ${native.code}`);
        await checkMessage(page, "dropped picture", native.stderr.trim());
        await page.close();
      },
    },
    {
      name: "a single dropped document opens at once, as on the command line",
      run: async (browser, base) => {
        const page = await browser.newPage();
        const keys = "+12s,snap,Esc,Esc";
        await page.goto(base + "?realtime=off&snap=s&keys=" + keys.replace(/,/g, "%2C"));
        await dropFiles(page, [{ name: "WELCOME.ANS", data: welcome }]);
        const result = await waitForEnd(page, 60000);
        const prefix = path.join(work, "single");
        const native = runNative("quendal", ["WELCOME.ANS", "--pc-display=none", "--pc-keys=" + keys, "--pc-snap=" + prefix], false, samples);
        if (result.code !== native.code) fail("single document", `exit code ${result.code}, native ${native.code}`);
        await checkSnapshots(page, "single document", result, prefix, 2);
        await page.close();
      },
    },
    {
      // The command line takes an archive of any size: its entries over the
      // limits are left out. The page does the same, with the archive's
      // bytes in the page once and its entries in the program's memory.
      name: "a 20 MB pack is taken as the command line takes it",
      run: async (browser, base) => {
        const big = path.join(work, "big.zip");
        const noise = Buffer.alloc(20 << 20);
        for (let i = 0; i < noise.length; i += 4) noise.writeUInt32LE((Math.imul(i, 2654435761) ^ (i >>> 7)) >>> 0, i);
        fs.writeFileSync(big, fflate.zipSync({ "NOISE.BIN": [noise, { level: 0 }], "WELCOME.ANS": welcome }));
        const keys = "+9s,snap,Enter,+2s,snap,Esc,Esc";
        const prefix = path.join(work, "big");
        const native = runNative("quendal", ["big.zip", "--pc-display=none", "--pc-keys=" + keys, "--pc-snap=" + prefix], false, work);
        const page = await browser.newPage();
        await page.goto(base + "?realtime=off&snap=s&keys=" + keys.replace(/,/g, "%2C"));
        await page.setInputFiles("#pack-files", big);
        const result = await waitForEnd(page, 60000);
        if (result.code !== native.code) fail("20 MB pack", `exit code ${result.code}, native ${native.code}`);
        await checkSnapshots(page, "20 MB pack", result, prefix, 3);
        await checkMessage(page, "20 MB pack", native.stderr.trim());
        const memory = await page.evaluate(() => window.nerith.memoryBytes);
        if (memory > 48 << 20) fail("20 MB pack", `the program's memory grew to ${memory >> 20} MiB`);
        await page.close();
      },
    },
    {
      name: "a document over 16 MiB is refused as the command line refuses it",
      run: async (browser, base) => {
        const name = "HUGE.ANS";
        fs.writeFileSync(path.join(work, name), Buffer.alloc((16 << 20) + 1, 0x41));
        const native = runNative("quendal", [name, "--pc-display=none"], false, work);
        const page = await browser.newPage();
        await page.goto(base);
        await page.setInputFiles("#pack-files", path.join(work, name));
        await checkMessage(page, "document over 16 MiB", native.stderr.trim());
        const st = await page.evaluate(() => window.nerith.state);
        if (native.code === 0 || st !== "ready") fail("document over 16 MiB", `native exit ${native.code}; the page is ${st}`);
        await page.close();
      },
    },
    {
      name: "touch keys and a tap on the picture drive the viewer through a document",
      run: async (browser, base) => {
        const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
        const page = await context.newPage();
        await page.goto(base + "?program=quendal&realtime=off");
        await page.waitForFunction(() => window.nerith.state === "running", null, { timeout: 30000 });
        await page.waitForTimeout(1000);
        const tap = async (key) => {
          await page.tap(`#touch-keys button[data-key="${key}"]`);
          await page.waitForTimeout(300);
        };
        await tap("ArrowDown");
        await tap("ArrowDown");
        await page.tap("#canvas");
        await page.waitForTimeout(1000);
        await tap("PageDown");
        await page.waitForTimeout(1000);
        const picture = await page.evaluate(() => window.nerith.picture());
        const prefix = path.join(work, "touch");
        runNative("quendal", ["--pc-drive=" + samples, "--pc-display=none", "--pc-keys=+9s,Down,Down,Enter,+2s,PgDn,+1s,snap,Esc,Esc",
          "--pc-snap=" + prefix], false, samples);
        const why = await comparePngs(page, picture, fs.readFileSync(prefix + "-001.png"));
        if (why) fail("touch keys", `the document after the taps: ${why}`);
        await tap("Escape");
        await tap("Escape");
        const result = await waitForEnd(page, 30000);
        if (result.code !== 0 || !result.closing.includes("Thanks for reading")) fail("touch keys", `Esc, Esc: exit ${result.code}`);
        await context.close();
      },
    },
    {
      // What the browser shows is what the canvas holds: the picture reaches
      // the screen, pixel for pixel where it is drawn at its backing size.
      name: "the screen shows the canvas's picture",
      run: async (browser, base) => {
        const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
        await page.goto(base);
        await page.waitForFunction(() => window.nerith.still === "quendal", null, { timeout: 30000 });
        await page.evaluate(() => (document.getElementById("landing").hidden = true));
        await page.waitForTimeout(200);
        const shot = await page.locator("#canvas").screenshot();
        const why = await page.evaluate(async (png) => {
          const canvas = document.getElementById("canvas");
          const r = canvas.getBoundingClientRect();
          if (r.width !== canvas.width || r.height !== canvas.height) return `the canvas is ${canvas.width}x${canvas.height} shown at ${r.width}x${r.height}`;
          const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + png)).blob());
          const c = new OffscreenCanvas(bitmap.width, bitmap.height);
          const g = c.getContext("2d");
          g.drawImage(bitmap, 0, 0);
          const shown = g.getImageData(0, 0, c.width, c.height).data;
          const held = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          if (shown.length !== held.length) return `the screen shows ${c.width}x${c.height}`;
          let differing = 0, lit = 0;
          for (let i = 0; i < held.length; i++) {
            if (shown[i] !== held[i]) differing++;
            if (i % 4 !== 3 && held[i] > 32) lit++;
          }
          return lit < 10000 ? "the canvas holds no picture" : differing ? `${differing} channel values differ` : "";
        }, shot.toString("base64"));
        if (why) fail("screen", why);
        await page.close();
      },
    },
    {
      // The queue on the browser's own Web Audio (rendered offline): the
      // blocks come out sample for sample, joined, on both speakers; then
      // the show in real time after a click sends its sound to the card.
      name: "sound: blocks play joined in Web Audio, and a live show's reach the sound card",
      run: async (browser, base) => {
        const page = await browser.newPage();
        await page.goto(base);
        const offline = await page.evaluate(async () => {
          const rate = 48000;
          const context = new OfflineAudioContext(2, rate / 2, rate);
          const queue = makeSoundQueue(context);
          const sent = [];
          let left = 0;
          // As much as the queue takes ahead of a clock that stands still.
          for (const length of [1920, 700, 1920]) {
            const block = Float32Array.from({ length }, (_, i) => 0.25 + Math.sin((sent.length + i) / 7) * 0.5);
            if (queue.play(block)) sent.push(...block);
            else left++;
          }
          const out = await context.startRendering();
          const [l, r] = [out.getChannelData(0), out.getChannelData(1)];
          const lead = l.findIndex((v) => v !== 0);
          let differing = 0;
          for (let i = 0; i < l.length; i++) {
            const want = i >= lead && i < lead + sent.length ? sent[i - lead] : 0;
            if (l[i] !== want || r[i] !== want) differing++;
          }
          return { lead, differing, left };
        });
        if (offline.lead !== 2880 || offline.differing || offline.left)
          fail("sound", `the blocks start at frame ${offline.lead} (2880 expected), ${offline.differing} samples differ, ${offline.left} blocks left out`);
        await page.goto(base + "?program=noctivane");
        await page.waitForFunction(() => window.nerith.state === "running", null, { timeout: 30000 });
        await page.mouse.click(5, 5);
        await page.waitForTimeout(2000);
        const live = await page.evaluate(() => ({ made: window.nerith.soundSamples, played: window.nerith.soundPlayed, errors: window.nerith.errors }));
        if (live.played < 48000 || live.played > live.made || live.errors.length)
          fail("sound", `after 2 s of the show: ${live.played} samples played of ${live.made} made; ${live.errors.join(" / ")}`);
        await page.close();
      },
    },
    {
      name: "a key script longer than a query takes, in the address's fragment",
      run: async (browser, base) => {
        const keys = "+20ms,Down,+20ms,Up,".repeat(4000) + "Esc";
        const native = runNative("quendal", ["--pc-drive=" + path.join(sourceDir, "samples"), "--pc-display=none", "--pc-keys=" + keys], false, work);
        const page = await browser.newPage();
        await page.goto(base + "?program=quendal&realtime=off#keys=" + keys.replace(/\+/g, "%2B"));
        const result = await waitForEnd(page, 60000);
        if (result.code !== native.code || result.closing.trim() === "")
          fail("fragment", `exit code ${result.code}, native ${native.code}: ${result.errors.join(" / ")}`);
        await page.close();
      },
    },
  ];
}

const browserPath = chromiumPath();
if (!browserPath) {
  console.log("web: no chromium on PATH (Debian package chromium): the browser test is skipped");
  process.exit(77);
}
const { server, base } = await serve(siteDir);
const browser = await chromium.launch({ executablePath: browserPath, args: CHROMIUM_FLAGS });
try {
  for (const c of cases()) await runCase(browser, base, c);
  for (const c of useCases()) {
    const before = failures;
    try {
      await c.run(browser, base);
    } catch (e) {
      fail(c.name, String(e && e.message ? e.message : e));
    }
    console.log(`${failures > before ? "...." : "ok  "} ${c.name}`);
  }
} finally {
  await browser.close();
  server.kill();
  if (!failures) fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} failures (files in ${work})` : "all page cases passed");
process.exit(failures ? 1 : 0);
