// Runs the DOS build of the reader in js-dos's DOSBox, in a worker, and draws its screen on the
// page's canvas: every file comes from this page's own folder. The PC is paused while the page
// is out of sight and once the reader has ended, until a key comes.
"use strict";

(function () {
  const screen = document.getElementById("dos-screen");
  const note = document.getElementById("note");
  const again = document.getElementById("again");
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

  // Sharp pixels: a whole number of device pixels for each of the screen's, as many as fit. A
  // browser zoom (the device's pixels per CSS pixel changing) keeps the screen's CSS size, at
  // the whole number nearest it, so the screen grows with the zoom as the text around it does.
  let fittedRatio = window.devicePixelRatio || 1;
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    let scale;
    if (ratio !== fittedRatio && screen.style.width) {
      scale = Math.max(1, Math.round((parseFloat(screen.style.width) * ratio) / screen.width));
    } else {
      const across = (document.documentElement.clientWidth - 16) / screen.width;
      const down = (window.innerHeight - 96) / screen.height;
      scale = Math.max(1, Math.floor(Math.min(across, down) * ratio));
    }
    fittedRatio = ratio;
    screen.style.width = (screen.width * scale) / ratio + "px";
    screen.style.height = (screen.height * scale) / ratio + "px";
  }

  // The note keeps its place whatever it says, so nothing below it moves.
  let paused = "";
  function showNote() {
    if (paused) return;
    note.textContent = document.activeElement === screen && document.hasFocus() ?
      "The screen has the keyboard." :
      "Click the screen, or Tab to it, to give it the keyboard.";
  }

  function say(text) {
    note.textContent = text;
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

    // DOSBox logs each command its shell runs, and each program it starts: the first command
    // after the reader means the reader has ended. Once the prompt has been drawn the PC is
    // paused until a key comes: DOSBox spends a core on its loop even while DOS only waits.
    // `exit` ends the shell, and with it all DOSBox would do.
    const SETTLE_MS = 1000;
    let reading = false, settle = 0;
    events.onMessage(function (kind, text) {
      if (typeof text !== "string") return;
      if (/^\[LOG_EXEC\]Execute TUMBLDOC\.COM/i.test(text)) {
        reading = true;
      } else if (/^\[LOG_EXEC\]Parsing command line: *exit *$/i.test(text)) {
        ended();
      } else if (reading && /^\[LOG_EXEC\]Parsing command line:/.test(text)) {
        reading = false;
        clearTimeout(settle);
        settle = setTimeout(function () {
          pause("ended");
        }, SETTLE_MS);
      }
    });
    function pause(why) {
      if (paused) return;
      paused = why;
      ci.pause();
      if (why === "ended") {
        say("The reader has ended, and the PC is paused until you press a key on its screen " +
          "(type TUMBLDOC and press Enter to read again).");
      }
    }
    function resume() {
      if (!paused) return;
      paused = "";
      ci.resume();
      showNote();
    }
    // A page out of sight costs nothing either.
    document.addEventListener("visibilitychange", function () {
      if (document.hidden) pause("hidden");
      else if (paused === "hidden") resume();
    });
    function ended() {
      clearTimeout(settle);
      paused = "exit";
      ci.exit();
      say("DOS has ended (exit). The button starts the PC again.");
      again.classList.remove("hidden");
    }
    events.onExit(function () {
      if (paused !== "exit") ended();
    });

    // Keys go to the PC only while its screen has the focus: the text, a link or a button keeps
    // its own.
    const held = new Set();
    function key(down) {
      return function (e) {
        if (e.target !== screen || paused === "exit") return;
        const code = dosKey(e);
        if (!code) return;
        e.preventDefault();
        if (down) {
          clearTimeout(settle);
          resume();
          held.add(code);
        } else {
          held.delete(code);
        }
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
    screen.addEventListener("keydown", key(true));
    screen.addEventListener("keyup", key(false));
    screen.addEventListener("focus", showNote);
    screen.addEventListener("blur", away);
    window.addEventListener("focus", showNote);
    window.addEventListener("blur", away);
    screen.focus({ preventScroll: true });
    showNote();
  }

  screen.addEventListener("mousedown", function () {
    screen.focus({ preventScroll: true });
  });
  again.addEventListener("click", function () {
    location.reload();
  });
  if (location.protocol === "file:") {
    say("Opened as a file, the page cannot start its PC: browsers do not let a page fetch its " +
      "own files. Serve the folder (python3 -m http.server in it, say) and open " +
      "http://127.0.0.1:8000/dos.html; the guide as text is below.");
    return;
  }
  start().catch(function (err) {
    say("The PC could not start: " + err.message);
    console.error(err);
  });
})();
