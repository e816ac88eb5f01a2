// Runs the DOS build of the reader in js-dos's DOSBox, in a worker, and draws its screen on the
// page's canvas: every file comes from this page's own folder.
"use strict";

(function () {
  const screen = document.getElementById("screen");
  const note = document.getElementById("note");
  const ctx = screen.getContext("2d");
  const here = new URL(".", document.baseURI).href;

  // DOSBox's own key codes for the keys the reader and the DOS prompt after it take.
  const named = {
    Escape: 256, Enter: 257, NumpadEnter: 257, Backspace: 259,
    ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265,
    PageUp: 266, PageDown: 267, Home: 268, End: 269,
    Space: 32, Period: 46, Minus: 45, Slash: 47, Backslash: 92,
    ShiftLeft: 340, ShiftRight: 344,
  };
  // Tab leaves the screen, as on any page, and the browser's shortcuts stay the browser's (DOSBox
  // would give the reader Ctrl-C as a byte it ignores).
  function dosKey(e) {
    const code = e.code;
    if (e.altKey || e.metaKey || e.ctrlKey) return 0;
    if (code in named) return named[code];
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    return 0;
  }

  // Sharp pixels: a whole number of device pixels for each of the screen's, as many as fit.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const across = (document.documentElement.clientWidth - 16) / screen.width;
    const down = (window.innerHeight - 96) / screen.height;
    const scale = Math.max(1, Math.floor(Math.min(across, down) * ratio));
    screen.style.width = (screen.width * scale) / ratio + "px";
    screen.style.height = (screen.height * scale) / ratio + "px";
  }

  function showNote() {
    note.hidden = document.activeElement === screen && document.hasFocus();
  }

  function say(text) {
    note.textContent = text;
    note.hidden = false;
  }

  async function get(name) {
    const answer = await fetch(here + name);
    if (!answer.ok) throw new Error(name + ": " + answer.status + " " + answer.statusText);
    return answer.arrayBuffer();
  }

  async function start() {
    fit();
    window.addEventListener("resize", fit);
    // emulators.js would fetch wdosbox.js and evaluate it, which the page's policy forbids. It
    // looks in window.compiled first, and its worker needs no more from there than the module.
    const wasm = await WebAssembly.compile(await get("emulators/wdosbox.wasm"));
    window.compiled = window.compiled || {};
    window.compiled.WDOSBOX = Promise.resolve({ wasmModule: wasm });
    const bundle = new Uint8Array(await get("tumbledoc.jsdos"));

    window.emulators.pathPrefix = here + "emulators/";
    const ci = await window.emulators.dosboxWorker(bundle);
    const events = ci.events();
    let image = null;
    events.onFrameSize(function (w, h) {
      if (screen.width !== w || screen.height !== h) {
        screen.width = w;
        screen.height = h;
        fit();
      }
      image = null;
    });
    events.onFrame(function (rgb, rgba) {
      const w = ci.width(), h = ci.height();
      if (!image || image.width !== w || image.height !== h) image = ctx.createImageData(w, h);
      const px = image.data;
      if (rgba) {
        px.set(rgba.subarray(0, px.length));
      } else if (rgb) {
        for (let i = 0, j = 0; j < px.length; i += 3, j += 4) {
          px[j] = rgb[i];
          px[j + 1] = rgb[i + 1];
          px[j + 2] = rgb[i + 2];
          px[j + 3] = 255;
        }
      } else {
        return;
      }
      ctx.putImageData(image, 0, 0);
    });

    // Keys go to the reader while the screen has the focus, and a key pressed while nothing
    // else has it gives it the focus; a link or the guide's summary keeps its own keys.
    const held = new Set();
    function key(down) {
      return function (e) {
        if (document.activeElement === document.body) screen.focus();
        if (document.activeElement !== screen) return;
        const code = dosKey(e);
        if (!code) return;
        e.preventDefault();
        if (down) held.add(code);
        else held.delete(code);
        ci.sendKeyEvent(code, down);
      };
    }
    // A key still down when the focus goes would repeat in DOS until it came back.
    function away() {
      held.forEach(function (code) {
        ci.sendKeyEvent(code, false);
      });
      held.clear();
      showNote();
    }
    window.addEventListener("keydown", key(true));
    window.addEventListener("keyup", key(false));
    screen.addEventListener("focus", showNote);
    screen.addEventListener("blur", away);
    window.addEventListener("focus", showNote);
    window.addEventListener("blur", away);
    note.textContent = "Click the screen or press a key to give it the keyboard.";
    screen.focus();
    showNote();
  }

  screen.addEventListener("mousedown", function () {
    screen.focus();
  });
  start().catch(function (err) {
    say("The screen could not start: " + err.message);
    console.error(err);
  });
})();
