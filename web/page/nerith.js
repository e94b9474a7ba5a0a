// The page around the three programs: it picks a program and what it runs
// on, starts the program's WebAssembly module (a fresh instance per run, as
// a fresh process) and gives it the hooks of the page's back-end
// (platform/host/web_host.h): the canvas, the keys, the sound and ZIP
// archives unpacked with fflate.
//
// Parameters, in the address's query or its fragment (#keys=..., for key
// scripts longer than a server takes in a query; the fragment's come
// last): program=quendal|noctivane|modplay chooses the program and starts
// it at once (the viewer on the bundled samples, the show as it is,
// modplay on the show's module); args=A,B gives its DOS command line;
// every other parameter NAME=VALUE is the host option --pc-NAME=VALUE
// (keys=Down,Enter  realtime=off  snap=s  record=show.wav  time-limit=10
// ...). For scripts, tests and the bench the page keeps what a run gave in
// window.nerith (state, exitCode, snapshots, closing, errors, recording;
// runningAt and firstFrameAt on the page's clock; frames, the pictures the
// program presented, and paints, those drawn on the screen; soundSamples,
// the 48 kHz samples the program made, and soundPlayed, those sent to the
// sound card; memoryBytes, the size its memory grew to; picture(), the
// last picture as a PNG address).
"use strict";

(() => {
  const SAMPLE_RATE = 48000;
  // The command line's limit on a file named as the drive (a document or an
  // archive, platform/host/command_line.h): the page refuses a larger one
  // before reading it, with the line the command line gives.
  const MAX_SINGLE_FILE_BYTES = 16 << 20;
  const KEYS_VIEWER =
    "Menu: <kbd>↑</kbd> <kbd>↓</kbd> <kbd>PgUp</kbd> <kbd>PgDn</kbd> <kbd>Home</kbd> <kbd>End</kbd> choose, " +
    "<kbd>Enter</kbd> opens, <kbd>F1</kbd> 25/50 lines, <kbd>Esc</kbd> ends. " +
    "Document: <kbd>↑</kbd> <kbd>↓</kbd> <kbd>PgUp</kbd> <kbd>PgDn</kbd> <kbd>Home</kbd> <kbd>End</kbd> scroll, " +
    "<kbd>F2</kbd> iCE colours or blinking, <kbd>F3</kbd> name and SAUCE, <kbd>Esc</kbd> back to the menu.";
  const PROGRAMS = {
    quendal: {
      factory: "Nerith_quendal",
      landing: () =>
        `Start or Enter opens ${droppedChosen() ? droppedChosen().name : "the bundled samples"}. ` +
        "Drop an art pack or a document anywhere on the page to view it.",
      keys: () => KEYS_VIEWER,
      touch: ["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", "Enter", "Escape", "F1", "F2", "F3"],
    },
    noctivane: {
      factory: "Nerith_noctivane",
      landing: () => "Start or Enter runs the show, with sound. Any key ends it.",
      // The -O menu is on the text screen, before the picture.
      keys: (run) =>
        run.menu && !run.graphics
          ? "<kbd>1</kbd> no sound, <kbd>2</kbd> PC speaker, <kbd>3</kbd> Sound Blaster; then any key ends the show."
          : "Any key ends the show." + (state.soundOn ? "" : " Click the picture first for the sound."),
      touch: ["Digit1", "Digit2", "Digit3", "Escape"],
    },
    modplay: {
      factory: "Nerith_modplay",
      landing: () =>
        `Start or Enter plays ${state.module ? state.module.name : "the show's module"}. ` +
        "Drop a module anywhere on the page to play it.",
      keys: () =>
        "<kbd>Space</kbd> pause, <kbd>←</kbd> <kbd>→</kbd> order position, <kbd>[</kbd> <kbd>]</kbd> 10 s back/forward, " +
        "<kbd>1</kbd>-<kbd>4</kbd> mute a channel, <kbd>l</kbd> loop the song, <kbd>+</kbd> <kbd>−</kbd> volume, " +
        "<kbd>h</kbd> or <kbd>?</kbd> the keys, <kbd>q</kbd> or <kbd>Esc</kbd> stops." +
        (state.soundOn ? "" : " Click the picture for the sound."),
      touch: ["Space", "ArrowLeft", "ArrowRight", "BracketLeft", "BracketRight", "Equal", "Minus", "KeyH", "Escape"],
    },
  };
  // The module modplay plays when none was chosen: the show's own, which
  // the web build puts on modplay's disk.
  const BUNDLED_MODULE = "murkeld.mod";

  // KeyboardEvent.code to the USB HID usage of the key at that place
  // (keyboard page 07h): the PC gets the same set-1 codes as from the window.
  const USAGES = {};
  "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").forEach((c, i) => { USAGES["Key" + c] = 0x04 + i; });
  "1234567890".split("").forEach((c, i) => { USAGES["Digit" + c] = 0x1e + i; });
  Object.assign(USAGES, {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c, Minus: 0x2d, Equal: 0x2e,
    BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33, Quote: 0x34, Backquote: 0x35,
    Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39, ScrollLock: 0x47, Pause: 0x48, Insert: 0x49,
    Home: 0x4a, PageUp: 0x4b, Delete: 0x4c, End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f, ArrowLeft: 0x50,
    ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53, NumpadDivide: 0x54, NumpadMultiply: 0x55,
    NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58, Numpad1: 0x59, Numpad2: 0x5a, Numpad3: 0x5b,
    Numpad4: 0x5c, Numpad5: 0x5d, Numpad6: 0x5e, Numpad7: 0x5f, Numpad8: 0x60, Numpad9: 0x61, Numpad0: 0x62,
    NumpadDecimal: 0x63, IntlBackslash: 0x64, ContextMenu: 0x65, ControlLeft: 0xe0, ShiftLeft: 0xe1,
    AltLeft: 0xe2, MetaLeft: 0xe3, ControlRight: 0xe4, ShiftRight: 0xe5, AltRight: 0xe6, MetaRight: 0xe7,
  });
  for (let f = 1; f <= 12; f++) USAGES["F" + f] = 0x3a + f - 1;
  const KEY_PRESS = 1 << 16;
  const KEY_REPEAT = 1 << 17;
  const TOUCH_LABELS = {
    ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→", PageUp: "PgUp", PageDown: "PgDn",
    Home: "Home", End: "End", Enter: "Enter", Escape: "Esc", F1: "F1", F2: "F2", F3: "F3", Digit1: "1", Digit2: "2", Digit3: "3",
    Space: "Space", Equal: "+", Minus: "−", BracketLeft: "[", BracketRight: "]", KeyH: "h",
  };

  const $ = (id) => document.getElementById(id);
  const canvas = $("canvas");
  const screenBox = $("screen");
  // Desynchronized: a changed picture goes to the compositor from the canvas
  // itself, without a commit of the whole page (a third less of the page's
  // main thread at the show's 11.7 pictures a second).
  const context = canvas.getContext("2d", { alpha: false, desynchronized: true });
  const state = {
    program: "quendal",
    dropped: null,  // {name, files: [{path, data}]} or {name, single: Uint8Array}
    module: null,   // {name, data}
    instance: null,
    run: null,      // what the page knows of the running program: {menu, graphics}
    keys: [],
    held: new Set(),
    audio: null,    // {context, node}
    soundOn: false, // the user has given the page a gesture: sound may start
    stills: {},     // program: its first screen, {image, width, height}
    previews: {},   // program: the promise of its still's run
    shown: null,    // "landing" or "run": what the screen shows
  };
  // What scripts and tests read.
  const nerith = (window.nerith = { state: "idle", exitCode: null, snapshots: [], closing: "", errors: [], paints: 0 });

  // --- the picture ----------------------------------------------------------
  // The renderer's picture at its own size (640x400 text, 320x200 mode 13h,
  // as the PNG snapshots) is kept in `source`; the screen shows it as a VGA
  // monitor showed every mode, a 4:3 picture, drawn at the display's own
  // pixels: a whole multiple of the picture's width where the room holds
  // one, otherwise the widest 4:3 that fits. The picture is widened by
  // whole multiples with nearest pixels to at least that size and then
  // smoothed down to it, so that every stroke keeps one width (a row of
  // 400 shown on 480 is not one row here and two there).
  const source = document.createElement("canvas");
  const sourceContext = source.getContext("2d", { alpha: false });
  const widened = document.createElement("canvas");
  const widenedContext = widened.getContext("2d", { alpha: false });
  let sourceImage = null;
  let sourceWords = null;
  let painted = true;       // the last picture is on the screen
  let paintRequested = false;
  source.width = 640;
  source.height = 400;

  // The 4:3 picture that a room of `roomWidth` x `roomHeight` pixels holds
  // (as the window's back-end fits it, platform/host/window_view.cpp).
  function fitPicture(roomWidth, roomHeight, sourceWidth) {
    let width = Math.min(roomWidth, Math.floor((roomHeight * 4) / 3));
    width -= width % 4;
    if (width >= sourceWidth) width = Math.floor(width / sourceWidth) * sourceWidth;
    return { width: Math.max(width, 4), height: Math.max((width / 4) * 3, 3) };
  }

  // A new picture from the program (RGB bytes in its memory), changed in
  // rows firstRow to endRow: kept, and drawn at the display's next frame;
  // the program makes the next only when this one is on the screen
  // (pictureWanted), so that neither draws more often than the display
  // shows, and only the changed rows are converted and drawn.
  let dirtyFirst = 0;
  let dirtyEnd = 0;
  let paintedAt = 0;
  // And no picture sooner than this after the last: every frame the page
  // draws costs the browser's whole pipeline (in a headless chromium an
  // empty frame loop alone takes 3% of a core), and text that changes
  // faster (modplay's meters, 43 times a second) reads the same at this
  // rate, about 15 pictures a second. The show changes its picture every
  // 86 ms.
  const MIN_PICTURE_MS = 50;
  // modplay's screen is its meters and counters, which change at every
  // sample block: they read the same at ten pictures a second, and each
  // picture costs the browser as much as one of the show's.
  const METER_PICTURE_MS = 100;
  // Pixels first to end of RGB bytes into little-endian RGBA words, opaque.
  function rgbToWords(rgb, words, first, end) {
    for (let i = first * 3, j = first; j < end; i += 3, j++) words[j] = 0xff000000 | (rgb[i + 2] << 16) | (rgb[i + 1] << 8) | rgb[i];
  }
  function takePicture(pixels, width, height, heap, firstRow = 0, endRow = height) {
    if (source.width !== width || source.height !== height || !sourceImage) {
      source.width = width;
      source.height = height;
      sourceImage = sourceContext.createImageData(width, height);
      sourceWords = new Uint32Array(sourceImage.data.buffer);
      firstRow = 0;
      endRow = height;
      fitScreen();
    }
    rgbToWords(heap.subarray(pixels, pixels + width * height * 3), sourceWords, firstRow * width, endRow * width);
    if (painted) {
      dirtyFirst = firstRow;
      dirtyEnd = endRow;
    } else {
      dirtyFirst = Math.min(dirtyFirst, firstRow);
      dirtyEnd = Math.max(dirtyEnd, endRow);
    }
    painted = false;
    if (!paintRequested) {
      paintRequested = true;
      requestAnimationFrame(paint);
    }
  }
  function flushPicture() {
    if (painted || !sourceImage || dirtyEnd <= dirtyFirst) return;
    sourceContext.putImageData(sourceImage, 0, 0, 0, dirtyFirst, source.width, dirtyEnd - dirtyFirst);
    dirtyEnd = dirtyFirst;
  }
  function paint(now) {
    paintRequested = false;
    if (painted) return;
    paintedAt = now;
    const first = dirtyFirst;
    const end = dirtyEnd;
    flushPicture();
    painted = true;
    drawSource(first, end);
  }
  // Draws source rows firstRow to endRow (all of them by default) on the
  // screen.
  function drawSource(firstRow = 0, endRow = source.height) {
    nerith.paints++;
    const width = canvas.width;
    const height = canvas.height;
    const rows = source.height;
    if (endRow <= firstRow) return;
    if (width % source.width === 0 && height % rows === 0) {
      const k = height / rows;
      context.imageSmoothingEnabled = false;
      context.drawImage(source, 0, firstRow, source.width, endRow - firstRow, 0, firstRow * k, width, (endRow - firstRow) * k);
      return;
    }
    const wideWidth = source.width * Math.ceil(width / source.width);
    const k = Math.ceil(height / rows);
    const wideHeight = rows * k;
    if (widened.width !== wideWidth || widened.height !== wideHeight) {
      widened.width = wideWidth;
      widened.height = wideHeight;
      firstRow = 0;
      endRow = rows;
    }
    widenedContext.imageSmoothingEnabled = false;
    widenedContext.drawImage(source, 0, firstRow, source.width, endRow - firstRow, 0, firstRow * k, wideWidth, (endRow - firstRow) * k);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = width < source.width ? "high" : "low";
    if (firstRow === 0 && endRow === rows) {
      context.drawImage(widened, 0, 0, width, height);
      return;
    }
    // The screen rows that the changed rows reach, smoothed from the whole
    // widened picture (clipped, so that the band's edges are smoothed as in
    // a whole drawing).
    const top = Math.max(Math.floor((firstRow * height) / rows) - 1, 0);
    const bottom = Math.min(Math.ceil((endRow * height) / rows) + 1, height);
    context.save();
    context.beginPath();
    context.rect(0, top, width, bottom - top);
    context.clip();
    context.drawImage(widened, 0, 0, width, height);
    context.restore();
  }
  // A still (a program's first screen) on the screen.
  function showStill(still) {
    if (source.width !== still.width || source.height !== still.height) {
      source.width = still.width;
      source.height = still.height;
      sourceImage = null;
      fitScreen();
    }
    sourceContext.putImageData(still.image, 0, 0);
    painted = true;
    drawSource();
    nerith.still = state.program;
  }
  function blankScreen() {
    sourceContext.fillStyle = "#000";
    sourceContext.fillRect(0, 0, source.width, source.height);
    painted = true;
    drawSource();
  }

  // The screen's size: the room under the panel down to the window's
  // bottom, less the hint and the touch keys under it (the whole screen in
  // full screen, with black bars).
  function fitScreen() {
    const full = document.fullscreenElement === screenBox;
    const ratio = window.devicePixelRatio || 1;
    let roomWidth, roomHeight;
    if (full) {
      roomWidth = window.innerWidth;
      roomHeight = window.innerHeight;
    } else {
      const main = document.querySelector("main");
      const style = getComputedStyle(main);
      roomWidth = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const top = screenBox.getBoundingClientRect().top + window.scrollY;
      const touch = $("touch-keys");
      const below = $("hint").offsetHeight + 4 + (touch.hidden ? 0 : touch.offsetHeight + 6) + 8;
      roomHeight = Math.max(window.innerHeight - top - below, 120);
    }
    const fit = fitPicture(Math.floor(roomWidth * ratio), Math.floor(roomHeight * ratio), source.width);
    nerith.pictureWidth = source.width;
    const cssWidth = fit.width / ratio;
    const cssHeight = fit.height / ratio;
    canvas.style.width = cssWidth + "px";
    canvas.style.height = cssHeight + "px";
    screenBox.style.width = full ? "" : cssWidth + "px";
    screenBox.style.height = full ? "" : cssHeight + "px";
    const whole = fit.width % source.width === 0 && fit.height % source.height === 0;
    canvas.style.imageRendering = whole ? "pixelated" : "auto";
    if (canvas.width !== fit.width || canvas.height !== fit.height) {
      canvas.width = fit.width;
      canvas.height = fit.height;
      drawSource();
    }
  }
  window.addEventListener("resize", fitScreen);
  document.addEventListener("fullscreenchange", fitScreen);

  function addDownload(name, href) {
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.href = href;
    link.download = name;
    link.textContent = name;
    item.appendChild(link);
    $("downloads").appendChild(item);
  }

  // --- what the user reads: the landing line, messages, the hint -----------
  function setLanding(on) {
    $("landing").textContent = "▶ Start";
    $("landing").hidden = !on;
  }
  // Lines over the picture: the program's own messages (an error when the
  // run failed, otherwise a note), in the middle when it drew nothing.
  function showMessage(lines, kind, alone) {
    const box = $("message");
    if (!lines.length) {
      box.hidden = true;
      return;
    }
    $("message-text").textContent = lines.join("\n");
    box.className = (kind === "note" ? "note" : "") + (alone ? " alone" : "");
    box.hidden = false;
  }
  $("message-close").addEventListener("click", () => {
    $("message").hidden = true;
  });
  // The host's lines name its options as the command line does (--pc-NAME);
  // on the page they were the address's NAME= parameters.
  function inPageWords(line) {
    return line.replace(/--pc-([a-z][a-z-]*)/g, "$1=");
  }
  const escaped = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  // The dropped pack when it is the viewer's choice.
  const droppedChosen = () => document.querySelector('input[name="drive"]:checked').value === "dropped" && state.dropped;
  function showHint() {
    const p = PROGRAMS[state.program];
    const running = state.instance && state.run && state.run.program === state.program;
    $("hint").innerHTML = running ? p.keys(state.run) : escaped(p.landing());
    fitScreen();
  }

  // --- sound --------------------------------------------------------------
  // Browsers start sound only after a click or a key: until then the
  // program's sound is not played (a recording still gets all of it). The
  // sound card is asked for blocks of 40 ms (a chromium's "playback" gives
  // 21 ms: the audio threads wake twice as often, for no sound the queue
  // does not already hold), and it is let go while no program runs.
  const SOUND_TAIL_MS = 500;
  const SOUND_LATENCY_S = 0.04;
  function startSound() {
    if (state.audio || !window.AudioContext) return;
    try {
      const audioContext = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: SOUND_LATENCY_S });
      state.audio = { context: audioContext, queue: makeSoundQueue(audioContext) };
      if (!state.instance && !state.starting) audioContext.suspend().catch(() => {});
    } catch (e) {
      nerith.errors.push("no sound: " + e);
    }
  }
  function soundWhileRunning(running) {
    const a = state.audio;
    if (!a) return;
    clearTimeout(state.soundIdle);
    pendingCount = 0;
    a.queue.reset();
    if (running) a.context.resume().catch(() => {});
    // The last block plays out first.
    else state.soundIdle = setTimeout(() => !state.instance && !state.starting && a.context.suspend().catch(() => {}), SOUND_TAIL_MS);
  }
  function gesture() {
    if (!state.soundOn) {
      state.soundOn = nerith.soundOn = true;
      if (state.instance) showHint();
    }
    startSound();
  }
  document.addEventListener("pointerdown", gesture, { capture: true });
  document.addEventListener("keydown", gesture, { capture: true });

  // The samples are played in blocks of about 40 ms: a source for each of
  // the program's small blocks (5 ms) would cost more than the sound, and
  // the queue's lead rides out the wait.
  const POST_SAMPLES = 1920;
  const pending = new Float32Array(POST_SAMPLES * 2);
  let pendingCount = 0;
  function playSound(samples, count, heap16) {
    nerith.soundSamples += count;
    const a = state.audio;
    if (!a || a.context.state !== "running") return;
    const from = heap16.subarray(samples >> 1, (samples >> 1) + count);
    for (let i = 0; i < count; i++) {
      if (pendingCount === pending.length) flushSound(a);
      pending[pendingCount++] = from[i] / 32768;
    }
    if (pendingCount >= POST_SAMPLES) flushSound(a);
  }
  function flushSound(a) {
    if (a.queue.play(pending.subarray(0, pendingCount))) nerith.soundPlayed += pendingCount;
    pendingCount = 0;
  }

  // --- keys ---------------------------------------------------------------
  function isFormControl(target) {
    return target && /^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(target.tagName);
  }
  function keyDown(usage, repeat) {
    state.keys.push(usage | KEY_PRESS | (repeat ? KEY_REPEAT : 0));
    state.held.add(usage);
  }
  function keyUp(usage) {
    if (!state.held.has(usage)) return;
    state.held.delete(usage);
    state.keys.push(usage);
  }
  // While a program runs every key is the PC's, whatever has the focus
  // (the panel is locked then); Alt+Enter stays the page's.
  document.addEventListener("keydown", (e) => {
    if (e.code === "Enter" && e.altKey) {
      e.preventDefault();
      toggleFullScreen();
      return;
    }
    if (!state.instance) {
      if (e.code === "Enter" && !e.repeat && !isFormControl(e.target) && !e.altKey && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        start();
      }
      return;
    }
    const usage = USAGES[e.code];
    if (usage === undefined) return;
    e.preventDefault();
    keyDown(usage, e.repeat);
  });
  document.addEventListener("keyup", (e) => {
    const usage = USAGES[e.code];
    if (usage === undefined || !state.held.has(usage)) return;
    e.preventDefault();
    keyUp(usage);
  });
  // Keys still down when the page loses the focus are let go.
  window.addEventListener("blur", () => {
    for (const usage of state.held) state.keys.push(usage);
    state.held.clear();
  });

  // The row of keys under the picture on a touch screen: a key is down as
  // long as the finger is, repeating as a held key does.
  const TOUCH_REPEAT_DELAY_MS = 500;
  const TOUCH_REPEAT_MS = 100;
  const isTouchScreen = () => navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  function buildTouchKeys() {
    const row = $("touch-keys");
    row.textContent = "";
    row.hidden = !isTouchScreen();
    if (row.hidden) return;
    for (const code of PROGRAMS[state.program].touch) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = TOUCH_LABELS[code];
      b.dataset.key = code;
      let timer = 0;
      const release = () => {
        clearTimeout(timer);
        b.classList.remove("down");
        if (state.instance) keyUp(USAGES[code]);
      };
      b.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        if (!state.instance) {
          if (code === "Enter") start();
          return;
        }
        b.classList.add("down");
        keyDown(USAGES[code], false);
        const again = () => {
          if (!state.held.has(USAGES[code])) return;
          keyDown(USAGES[code], true);
          timer = setTimeout(again, TOUCH_REPEAT_MS);
        };
        timer = setTimeout(again, TOUCH_REPEAT_DELAY_MS);
      });
      for (const end of ["pointerup", "pointercancel", "pointerleave"]) b.addEventListener(end, release);
      b.addEventListener("contextmenu", (e) => e.preventDefault());
      row.appendChild(b);
    }
  }
  // A tap on the picture: Enter in the viewer (its menu opens the entry;
  // its document takes no Enter), the start on the landing screen (not on
  // a screen a run left, which a click only looks at).
  canvas.addEventListener("pointerup", (e) => {
    if (!state.instance) {
      if (state.shown === "landing") start();
      return;
    }
    if (e.pointerType === "mouse" || state.run.program !== "quendal") return;
    keyDown(USAGES.Enter, false);
    keyUp(USAGES.Enter);
  });

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screenBox.requestFullscreen().catch(() => {});
  }

  // --- ZIP archives -------------------------------------------------------
  // The archive's central directory is read here; the entries' data are
  // inflated with fflate when the drive asks for them. The drive applies
  // the rules (platform/archive_volume.cpp): this only reports. Entries in
  // the early methods (Shrink, Reduce, Implode) never come here: the drive
  // decodes them itself (platform/dos/legacy_zip_methods.cpp).
  const CRC_TABLE = (() => {
    const t = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = -1;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }
  const INFLATE_CHUNK = 16384;

  function makeZipReader(readFile) {
    let bytes = null;
    let entries = [];
    return {
      open(path) {
        bytes = readFile(path);
        entries = readCentralDirectory(bytes);
        return entries ? entries.length : -1;
      },
      entry(i) {
        return entries[i];
      },
      // {data} of exactly `size` bytes, or {reason}; with `inflated`, the
      // bytes that came, which count against the archive's total.
      read(i, size) {
        const e = entries[i];
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const at = e.localOffset;
        const damaged = (why) => ({ reason: "is damaged (" + why + ")", inflated: 0 });
        if (at + 30 > bytes.length || view.getUint32(at, true) !== 0x04034b50) return damaged("no local header");
        const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
        const packed = bytes.subarray(start, start + e.packedSize);
        if (packed.length < e.packedSize) return damaged("cut short");
        let out;
        let total = 0;
        if (e.method === 0) {
          out = packed;
          total = packed.length;
        } else if (e.method === 8) {
          // Inflated a piece at a time, so that an entry that claims a few
          // bytes and inflates to gigabytes stops early.
          const parts = [];
          let over = false;
          const inflater = new fflate.Inflate((chunk) => {
            total += chunk.length;
            if (total > size) over = true;
            else parts.push(chunk);
          });
          try {
            for (let p = 0; p < packed.length && !over; p += INFLATE_CHUNK)
              inflater.push(packed.subarray(p, p + INFLATE_CHUNK), p + INFLATE_CHUNK >= packed.length);
          } catch (err) {
            return { ...damaged(err && err.message ? err.message : String(err)), inflated: total };
          }
          if (over) return { reason: "is longer than its recorded size", inflated: total };
          out = new Uint8Array(total);
          let o = 0;
          for (const part of parts) {
            out.set(part, o);
            o += part.length;
          }
        } else {
          return damaged("compression method " + e.method + " is not supported");
        }
        if (out.length > size) return { reason: "is longer than its recorded size", inflated: total };
        if (out.length < size) return { reason: "is shorter than its recorded size", inflated: total };
        if (crc32(out) !== e.crc) return { ...damaged("CRC error"), inflated: total };
        return { data: out, inflated: total };
      },
    };
  }

  // The central directory's entries, with ZIP64 sizes and offsets where
  // the archive has them; null when there is none to be read (the drive
  // has read the archive's layout before and refused a damaged one).
  const ALL_ONES_32 = 0xffffffff;
  function readCentralDirectory(bytes) {
    if (bytes.length < 22) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const u64 = (at) => view.getUint32(at, true) + view.getUint32(at + 4, true) * 4294967296;
    let end = -1;
    for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); i--) {
      if (view.getUint32(i, true) === 0x06054b50) {
        end = i;
        break;
      }
    }
    if (end < 0) return null;
    let count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    // A ZIP64 end record, found by its locator just before the end record.
    if (end >= 20 && view.getUint32(end - 20, true) === 0x07064b50) {
      const record = u64(end - 12);
      if (record + 56 > bytes.length || view.getUint32(record, true) !== 0x06064b50) return null;
      count = u64(record + 32);
      at = u64(record + 48);
    }
    const entries = [];
    for (let n = 0; n < count; n++) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) return null;
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const flags = view.getUint16(at + 8, true);
      const system = view.getUint8(at + 5);
      const e = {
        name: bytes.slice(at + 46, at + 46 + nameLength),
        utf8: (flags & 0x800) !== 0,
        encrypted: (flags & 1) !== 0,
        unixMode: system === 3,
        mode: view.getUint32(at + 38, true) >>> 16,
        method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true),
        packedSize: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
        localOffset: view.getUint32(at + 42, true),
      };
      // The ZIP64 extra field holds, in this order, each of the three that
      // is all ones here.
      for (let x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength; ) {
        const id = view.getUint16(x, true);
        const length = view.getUint16(x + 2, true);
        if (id === 1) {
          let f = x + 4;
          for (const field of ["size", "packedSize", "localOffset"]) {
            if (e[field] !== ALL_ONES_32 || f + 8 > x + 4 + length) continue;
            e[field] = u64(f);
            f += 8;
          }
        }
        x += 4 + length;
      }
      entries.push(e);
      at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
  }


  // --- dropped and chosen files --------------------------------------------
  // A drop anywhere on the page: a module goes to modplay, anything else is
  // the viewer's art pack; either opens at once, as its command line would.
  const isModuleName = (name) => /\.mod$/i.test(name) || /^mod\./i.test(name);
  function fileName(f) {
    const path = f.path || f.webkitRelativePath || f.name;
    return path.slice(path.lastIndexOf("/") + 1);
  }
  // The command line's line for a document it will not take as its drive
  // (an archive it takes at any size, bounded by the drive's own limits):
  // told, as the command line tells it, by the name or the first bytes,
  // before the file is read.
  async function tooLarge(program, f) {
    if (f.size <= MAX_SINGLE_FILE_BYTES || /\.zip$/i.test(fileName(f))) return "";
    if (isZip(new Uint8Array(await (f.file || f).slice(0, 4).arrayBuffer()))) return "";
    return `${program}: ${fileName(f)}: larger than ${MAX_SINGLE_FILE_BYTES >> 20} MiB`;
  }
  // "PK\3\4" begins an archive's first entry, "PK\5\6" an empty archive.
  const isZip = (b) => b.length >= 4 && b[0] === 0x50 && b[1] === 0x4b && ((b[2] === 3 && b[3] === 4) || (b[2] === 5 && b[3] === 6));
  function busy() {
    if (!state.instance && !state.starting) return false;
    showMessage(["The program is running: end it (Esc, or Stop) before you open another file."], "note", false);
    return true;
  }
  async function takeFiles(files) {
    files = [...files];
    if (files.length === 0 || busy()) return;
    if (files.length === 1 && (isModuleName(fileName(files[0])) || state.program === "modplay")) {
      if (await takeModule(files[0])) {
        choose("modplay");
        start();
      }
    } else if (await takePack(files)) {
      choose("quendal");
      start();
    }
  }
  async function takePack(files) {
    if (files.length === 1) {
      const why = await tooLarge("quendal", files[0]);
      if (why) {
        refuse(why);
        return false;
      }
      state.dropped = { name: fileName(files[0]), single: new Uint8Array(await files[0].arrayBuffer()) };
    } else {
      const list = [];
      for (const f of files) list.push({ path: f.path || f.webkitRelativePath || f.name, data: new Uint8Array(await f.arrayBuffer()) });
      const top = list[0].path.includes("/") ? list[0].path.split("/")[0] : "";
      const inTop = top && list.every((f) => f.path.startsWith(top + "/"));
      state.dropped = { name: inTop ? top : LOOSE_FOLDER, inTop, files: list };
    }
    $("dropped-name").textContent = state.dropped.name;
    const radio = document.querySelector('input[name="drive"][value="dropped"]');
    radio.disabled = false;
    radio.checked = true;
    showHint();
    return true;
  }
  async function takeModule(file) {
    state.module = { name: fileName(file), data: new Uint8Array(await file.arrayBuffer()) };
    $("module-name").textContent = state.module.name;
    showHint();
    return true;
  }
  function refuse(line) {
    nerith.errors = [line];
    showMessage([line], "error", true);
  }
  // Files and folders from a drop, folders walked with their paths.
  async function droppedFiles(dataTransfer) {
    const out = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        const file = await new Promise((ok, fail) => entry.file(ok, fail));
        out.push({ path: prefix + file.name, size: file.size, file, arrayBuffer: () => file.arrayBuffer() });
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
          if (batch.length === 0) break;
          for (const child of batch) await walk(child, prefix + entry.name + "/");
        }
      }
    };
    const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (entries.length === 0) return [...dataTransfer.files];
    for (const entry of entries) await walk(entry, "");
    return out;
  }
  const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes("Files");
  document.addEventListener("dragover", (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    document.body.classList.add("over");
  });
  document.addEventListener("dragleave", (e) => {
    if (!e.relatedTarget) document.body.classList.remove("over");
  });
  document.addEventListener("drop", async (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    document.body.classList.remove("over");
    takeFiles(await droppedFiles(e.dataTransfer));
  });
  for (const b of document.querySelectorAll("button.chooser")) b.addEventListener("click", () => $(b.dataset.input).click());
  for (const id of ["pack-files", "pack-folder", "module-file"])
    $(id).addEventListener("change", (e) => {
      const files = [...e.target.files];
      e.target.value = "";
      if (busy() || !files.length) return;
      if (id === "module-file") {
        takeModule(files[0]).then((ok) => ok && start());
      } else {
        takePack(files).then((ok) => ok && start());
      }
    });

  // --- runs ---------------------------------------------------------------
  function choose(program, landing = true) {
    if (state.instance || state.starting || !PROGRAMS[program]) return;
    state.program = program;
    for (const b of document.querySelectorAll("#programs button")) b.setAttribute("aria-selected", String(b.dataset.program === program));
    for (const c of document.querySelectorAll(".choice")) c.hidden = c.dataset.for !== program;
    buildTouchKeys();
    showHint();
    if (landing) showLanding();
  }
  for (const b of document.querySelectorAll("#programs button")) b.addEventListener("click", () => choose(b.dataset.program));
  $("show-menu").addEventListener("change", showHint);
  for (const r of document.querySelectorAll('input[name="drive"]')) r.addEventListener("change", showHint);

  // The landing screen: the program's first screen and what to do.
  function showLanding() {
    state.shown = "landing";
    showMessage([]);
    setLanding(true);
    const still = state.stills[state.program];
    if (still) showStill(still);
    else {
      blankScreen();
      preview(state.program);
    }
  }

  // While a program runs the panel and the program tabs stay as they are;
  // Start is Stop then.
  function lockPanel(locked) {
    for (const b of document.querySelectorAll("#programs button")) b.disabled = locked;
    for (const c of document.querySelectorAll(".choice")) c.disabled = locked;
    $("start").textContent = locked ? "Stop" : nerith.state === "ended" ? "Start again" : "Start";
  }

  // What a program needs from the server is asked for once a page and kept
  // as a promise; one that fails is forgotten, so that the next run asks
  // again.
  function oncePerProgram(make) {
    const kept = {};
    return (program) => {
      if (!kept[program]) {
        kept[program] = make(program);
        kept[program].catch(() => delete kept[program]);
      }
      return kept[program];
    };
  }

  const loadScript = oncePerProgram(
    (program) =>
      new Promise((ok, fail) => {
        const script = document.createElement("script");
        script.src = program + ".js";
        script.onload = () => ok(window[PROGRAMS[program].factory]);
        script.onerror = () => fail(new Error(program + ".js cannot be loaded"));
        document.head.appendChild(script);
      }),
  );

  // Each program's WebAssembly is compiled once: every run instantiates
  // the same compiled module (a fresh instance, fresh memory), rather than
  // fetching and compiling it again, which costs time and keeps code.
  const compiledModule = oncePerProgram((program) => WebAssembly.compileStreaming(fetch(program + ".wasm")));
  // And each program's data package (the bundled samples, the show's
  // payload, modplay's module) is fetched once a page: the module's own
  // loader asked the server again at every run, and each of those requests
  // kept about 0.2 MB of the browser's memory for good. A run gets a copy,
  // since its file system takes the bytes as its own file contents.
  const packageData = oncePerProgram((program) =>
    fetch(program + ".data").then((response) => {
      if (!response.ok) throw new Error(program + ".data cannot be loaded");
      return response.arrayBuffer();
    }),
  );

  // A name as the first argument, taken as a file and never as an option.
  const asArgument = (name) => (name.startsWith("-") || name.startsWith("/") ? "./" + name : name);
  const cleanParts = (path) => path.split("/").filter((p) => p && p !== "." && p !== "..");
  // Loose files dropped together are the files of one folder.
  const LOOSE_FOLDER = "dropped files";

  // The command line of a run, and what goes onto its file system first.
  // A dropped pack, document or module is named as the command line names
  // it, from the folder that holds it, so that the program's messages name
  // it as it was dropped.
  function plan(program, params) {
    const args = [];
    const files = [];  // {path, data}
    const what = { args, files, cwd: "/" };
    if (program === "quendal") {
      const dropped = droppedChosen();
      if (!dropped) {
        args.push("--pc-drive=/samples");
      } else if (dropped.single) {
        const name = cleanParts(dropped.name).join("_") || "dropped";
        files.push({ path: "/dropped/" + name, data: dropped.single, readOnly: true });
        what.cwd = "/dropped";
        args.push(asArgument(name));
      } else {
        const folder = dropped.inTop ? "" : LOOSE_FOLDER + "/";
        for (const f of dropped.files) {
          const parts = cleanParts(f.path);
          if (parts.length) files.push({ path: "/dropped/" + folder + parts.join("/"), data: f.data });
        }
        what.cwd = "/dropped";
        args.push(asArgument(dropped.name));
      }
    } else if (program === "noctivane") {
      files.push({ path: "/drive/.keep", data: new Uint8Array(0) });
      args.push("--pc-drive=/drive");
      if ($("show-menu").checked) args.push("-O");
    } else if (program === "modplay") {
      // The bundled module has a folder of its own: a chosen one of the same
      // name is another file.
      let name = BUNDLED_MODULE;
      what.cwd = "/bundled";
      if (state.module) {
        name = cleanParts(state.module.name).join("_") || "module";
        files.push({ path: "/music/" + name, data: state.module.data });
        what.cwd = "/music";
      }
      args.push(asArgument(name), "--device=" + $("module-device").value, "--rate=" + $("module-rate").value);
    }
    for (const [name, value] of params) {
      if (name === "program") continue;
      if (name === "args") args.push(...value.split(",").filter(Boolean));
      else args.push("--pc-" + name + "=" + value);
    }
    return what;
  }

  // main(argc, argv) through the module's nerith_main, which ends the
  // module with main's result (onExit) also after main has slept.
  function startMain(m, name, args) {
    const all = [name, ...args];
    const argv = m._malloc((all.length + 1) * 4);
    all.forEach((a, i) => {
      const bytes = m.lengthBytesUTF8(a) + 1;
      const at = m._malloc(bytes);
      m.stringToUTF8(a, at, bytes);
      m.HEAPU32[(argv >> 2) + i] = at;
    });
    m.HEAPU32[(argv >> 2) + all.length] = 0;
    m._nerith_main(all.length, argv);
  }

  // One run of a program's module with the page's hooks; resolves with its
  // exit code and the module (for the files it left).
  async function launch(program, what, hooks) {
    let factory, data;
    compiledModule(program).catch(() => {});  // compiled while the rest loads
    try {
      [factory, data] = await Promise.all([loadScript(program), packageData(program)]);
    } catch (e) {
      hooks.line(String(e.message || e));
      return { code: 70, mod: null };
    }
    return new Promise((resolve) => {
      let mod = null;
      const options = {
        thisProgram: "/bin/" + program,
        instantiateWasm: (imports, receive) => {
          compiledModule(program)
            .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
            .catch((e) => {
              hooks.line("the program cannot start: " + (e && e.message ? e.message : e));
              resolve({ code: 70, mod: null });
            });
          return {};
        },
        getPreloadedPackage: () => data.slice(0),
        print: hooks.line,
        printErr: hooks.line,
        onExit: (code) => resolve({ code, mod }),
        onAbort: (why) => {
          hooks.line("the program failed: " + why);
          resolve({ code: 70, mod });
        },
        nerithPresent: (pixels, width, height, firstRow, endRow) => hooks.present(pixels, width, height, mod.HEAPU8, firstRow, endRow),
        nerithPictureWanted: hooks.pictureWanted,
        nerithSnapshot: hooks.snapshot,
        nerithTakeKey: hooks.takeKey,
        nerithSound: (samples, count) => hooks.sound(samples, count, mod.HEAP16),
        nerithClosing: hooks.closing,
        // The archive's bytes as the file system holds them, not a copy.
        nerithZip: makeZipReader((path) => {
          const node = mod.FS.lookupPath(path).node;
          return node.contents instanceof Uint8Array ? node.contents.subarray(0, node.usedBytes) : mod.FS.readFile(path);
        }),
        preRun: [(m) => {
          for (const f of what.files) {
            const at = f.path.lastIndexOf("/");
            const dir = f.path.slice(0, at);
            if (dir) m.FS.mkdirTree(dir);
            if (f.path.endsWith("/.keep")) continue;
            // A file only read (a pack or a document named as the drive) is
            // the dropped bytes themselves; others are copies.
            if (f.readOnly) m.FS.createDataFile(dir || "/", f.path.slice(at + 1), f.data, true, false, true);
            else m.FS.writeFile(f.path, f.data);
          }
          m.FS.chdir(what.cwd);
        }],
      };
      factory(options).then(
        (m) => {
          mod = m;
          if (hooks.started) hooks.started(m);
          try {
            startMain(m, "/bin/" + program, what.args);
          } catch (e) {
            if (!(e && e.name === "ExitStatus")) {
              hooks.line(String(e));
              resolve({ code: 70, mod });
            }
          }
        },
        (e) => {
          hooks.line("the program cannot start: " + (e && e.message ? e.message : e));
          resolve({ code: 70, mod: null });
        },
      );
    });
  }

  // The still of a program's first screen: a short run as fast as it goes,
  // ended by the time limit, on what Start gives it by default.
  const STILL_SECONDS = { quendal: 10, noctivane: 2, modplay: 2 };
  function preview(program) {
    if (state.stills[program] || state.previews[program]) return state.previews[program];
    const args = { quendal: ["--pc-drive=/samples"], noctivane: ["--pc-drive=/drive"], modplay: [BUNDLED_MODULE] }[program];
    args.push("--pc-realtime=off", "--pc-time-limit=" + STILL_SECONDS[program]);
    const files = program === "noctivane" ? [{ path: "/drive/.keep" }] : [];
    let last = null;
    const quiet = () => {};
    state.previews[program] = launch(program, { args, files, cwd: program === "modplay" ? "/bundled" : "/" }, {
      line: quiet,
      present: (pixels, width, height, heap) => {
        last = { rgb: heap.slice(pixels, pixels + width * height * 3), width, height };
      },
      pictureWanted: () => 1,
      snapshot: quiet,
      takeKey: () => -1,
      sound: quiet,
      closing: quiet,
    }).then(() => {
      delete state.previews[program];
      if (!last) return;
      const image = new ImageData(last.width, last.height);
      const words = new Uint32Array(image.data.buffer);
      rgbToWords(last.rgb, words, 0, words.length);
      state.stills[program] = { image, width: last.width, height: last.height };
      if (state.shown === "landing" && state.program === program && !state.instance && !state.starting) showStill(state.stills[program]);
    });
    return state.previews[program];
  }

  async function run(params) {
    if (state.instance || state.starting) return;
    const program = state.program;
    const pictureGap = program === "modplay" ? METER_PICTURE_MS : MIN_PICTURE_MS;
    const what = plan(program, params);
    state.starting = true;
    nerith.state = "starting";
    lockPanel(true);
    // A still's run ends first: one program at a time.
    await Promise.allSettled(Object.values(state.previews));
    nerith.exitCode = null;
    nerith.snapshots = [];
    nerith.closing = "";
    nerith.errors = [];
    nerith.soundSamples = 0;
    nerith.soundPlayed = 0;
    nerith.firstFrameAt = 0;
    nerith.frames = 0;
    nerith.recording = null;
    $("closing").textContent = "";
    $("downloads").textContent = "";
    state.shown = "run";
    nerith.still = null;
    state.run = { program, menu: program === "noctivane" && what.args.includes("-O"), graphics: false };
    setLanding(false);
    showMessage([]);
    blankScreen();
    const lines = [];
    const { code, mod } = await launch(program, what, {
      line: (text) => {
        const line = inPageWords(text);
        nerith.errors.push(line);
        lines.push(line);
        showMessage(lines, "note", nerith.frames === 0);
      },
      present: (pixels, width, height, heap, firstRow, endRow) => {
        if (!nerith.firstFrameAt) nerith.firstFrameAt = performance.now();
        nerith.frames++;
        const graphics = width === 320;
        if (graphics !== state.run.graphics) {
          state.run.graphics = graphics;
          showHint();
        }
        takePicture(pixels, width, height, heap, firstRow, endRow);
        if (nerith.frames === 1 && !$("message").hidden) showMessage(lines, "note", false);
      },
      pictureWanted: () => (painted && performance.now() - paintedAt >= pictureGap ? 1 : 0),
      snapshot: (name) => {
        flushPicture();
        const png = source.toDataURL("image/png");
        nerith.snapshots.push({ name, png });
        addDownload(program + "-" + name + ".png", png);
      },
      takeKey: () => (state.keys.length ? state.keys.shift() : -1),
      sound: playSound,
      closing: (text) => {
        nerith.closing = text;
      },
      started: (m) => {
        state.instance = m;
        state.starting = false;
        state.keys = [];
        state.held.clear();
        nerith.state = "running";
        nerith.runningAt = performance.now();
        soundWhileRunning(true);
        canvas.focus({ preventScroll: true });
        showHint();
      },
    });
    nerith.exitCode = code;
    nerith.memoryBytes = mod ? mod.HEAPU8.length : 0;
    // The screen the program left, down to its last line of text.
    $("closing").textContent = nerith.closing.replace(/\s+$/, "");
    if (lines.length) showMessage(lines, code === 0 ? "note" : "error", nerith.frames === 0);
    // A recording made with record=FILE.wav is offered for download.
    for (const [name, value] of params) {
      if (name !== "record" || !mod) continue;
      try {
        const wav = mod.FS.readFile(value);
        nerith.recording = wav;
        addDownload(value.split("/").pop(), URL.createObjectURL(new Blob([wav], { type: "audio/wav" })));
      } catch (e) {
        nerith.errors.push("no recording: " + e);
      }
    }
    clearInterval(state.stopTimer);
    state.instance = null;
    state.starting = false;
    state.keys = [];
    state.held.clear();
    nerith.state = "ended";
    soundWhileRunning(false);
    lockPanel(false);
    showHint();
  }

  // Stop ends the program the way a user would: Esc held down until it
  // has ended by its own exit (the viewer leaves a document, then its menu).
  const STOP_REPEAT_MS = 150;
  function stop() {
    if (!state.instance || state.held.has(USAGES.Escape)) return;
    keyDown(USAGES.Escape, false);
    state.stopTimer = setInterval(() => keyDown(USAGES.Escape, true), STOP_REPEAT_MS);
  }
  function start() {
    if (state.instance) return;
    // A click or a key on the page has let sound start.
    run(pageParams());
  }
  $("start").addEventListener("click", () => (state.instance ? stop() : start()));
  $("full-screen").addEventListener("click", toggleFullScreen);

  // The address's parameters, in order: the query's, then the fragment's.
  // A "+" stays a "+" (a key script's time steps, +2s), not the space that
  // form encoding makes of it.
  function pageParams() {
    return [location.search, location.hash].flatMap((part) =>
      part
        .slice(1)
        .split("&")
        .filter(Boolean)
        .map((pair) => {
          const at = pair.indexOf("=");
          const [name, value] = at < 0 ? [pair, ""] : [pair.slice(0, at), pair.slice(at + 1)];
          return [decoded(name), decoded(value)];
        }),
    );
  }
  function decoded(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return text;  // a stray "%": taken as it was typed
    }
  }

  const fromUrl = (pageParams().find(([name]) => name === "program") || [])[1];
  state.program = PROGRAMS[fromUrl] ? fromUrl : "quendal";
  nerith.state = "ready";
  nerith.run = () => run(pageParams());
  nerith.picture = () => {
    flushPicture();
    return source.toDataURL("image/png");
  };
  // Started from the address: no still first.
  choose(state.program, !PROGRAMS[fromUrl]);
  if (PROGRAMS[fromUrl]) run(pageParams());
})();
