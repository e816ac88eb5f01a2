// The page's side of the reader (tumbledoc.wasm, through its glue, which the build puts in the
// same file tumbledoc.js, before this): the screen's rows as text, one element a row and a span
// for each run of one attribute; keys, a paste, the wheel, swipes and the page's buttons typed
// into the reader; its start and its start again.
"use strict";

(function () {
  const screen = document.getElementById("screen");
  const cursor = document.getElementById("cursor");
  const note = document.getElementById("note");
  const again = document.getElementById("again");
  const frame = document.getElementById("frame");
  const buttons = document.querySelector(".buttons");
  const bar = document.getElementById("bar");
  const COLS = 80, ROWS = 25;
  const KEY_NAME_BYTES = 32; // kKeyNameBytes of console/web/web_calls.h
  const CH_MASK = 0xff, ATTR_SHIFT = 8, FG_MASK = 15, BG_SHIFT = 4, BG_MASK = 7, BLINK = 128;

  // The guide as text below is laid out after the frame that shows the first screen, not in it:
  // on a slow device that layout would hold the screen back. Its section keeps its place
  // meanwhile (its intrinsic size), so nothing below moves. A reader slow to come (a slow link)
  // holds the text back no longer than GUIDE_WAIT_MS.
  const SCREEN_FIRST = "screen-first";
  const GUIDE_WAIT_MS = 1000;
  document.documentElement.classList.add(SCREEN_FIRST);
  let guideShown = false;
  function showGuide() {
    if (guideShown) return;
    guideShown = true;
    // The frame's callbacks run before it is laid out; a task queued from one runs after it.
    requestAnimationFrame(function () {
      setTimeout(function () {
        document.documentElement.classList.remove(SCREEN_FIRST);
      }, 0);
    });
  }
  setTimeout(showGuide, GUIDE_WAIT_MS);

  let rows = Array.from(screen.querySelectorAll(".row"));
  let attrs = rows.map(() => new Uint8Array(COLS));
  const at = { row: 0, col: 0 }; // the cursor's cell, from 0

  // ---- the screen ----------------------------------------------------------------------------

  function classOf(attr) {
    let c = "f" + (attr & FG_MASK) + " b" + ((attr >> BG_SHIFT) & BG_MASK);
    if (attr & BLINK) c += " k";
    return c;
  }

  function putRow(r, cells) {
    const spans = [];
    const a = attrs[r];
    for (let c = 0; c < cells.length;) {
      const attr = cells[c] >> ATTR_SHIFT;
      let text = "";
      for (; c < cells.length && cells[c] >> ATTR_SHIFT === attr; c++) {
        a[c] = attr;
        text += String.fromCharCode(cells[c] & CH_MASK);
      }
      const span = document.createElement("span");
      span.className = classOf(attr);
      span.textContent = text;
      spans.push(span);
    }
    rows[r].replaceChildren(...spans);
    showGuide();
    if (r === at.row) placeCursor();
  }

  // The row that leaves one end comes in at the other; the reader writes it again after.
  function moveRows(top, bottom, insert) {
    if (insert) {
      screen.insertBefore(rows[bottom], rows[top]);
      rows.splice(top, 0, ...rows.splice(bottom, 1));
      attrs.splice(top, 0, ...attrs.splice(bottom, 1));
    } else {
      screen.insertBefore(rows[top], rows[bottom].nextSibling);
      rows.splice(bottom, 0, ...rows.splice(top, 1));
      attrs.splice(bottom, 0, ...attrs.splice(top, 1));
    }
  }

  // In the text's own units, so it stays on its cell at every size.
  function placeCursor() {
    cursor.style.left = at.col + "ch";
    cursor.style.top = "calc(" + (at.row + 1) + " * 1.2em - 0.2em)";
    cursor.className = "f" + (attrs[at.row][at.col] & FG_MASK);
  }
  function setCursor(r, c) {
    at.row = r;
    at.col = c;
    placeCursor();
  }

  // The largest size at which all 80 columns fit the width the page gives the screen, and all
  // 25 rows the window's height beside the page's own lines. A browser zoom (the device's pixels
  // per CSS pixel changing) keeps the size in CSS pixels, so the screen grows with it as text
  // does, where a refit would undo it; a resize at that zoom fits the screen to it again.
  const FIT_PROBE_PX = 100;
  const loadRatio = window.devicePixelRatio || 1;
  let fittedRatio = loadRatio;
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    if (ratio !== fittedRatio) {
      fittedRatio = ratio;
      return;
    }
    const zoom = ratio / loadRatio;
    screen.style.fontSize = FIT_PROBE_PX + "px";
    const w = screen.offsetWidth, h = rows[0].offsetHeight * ROWS;
    const outline = 4; // the focus ring, both sides
    const across = (frame.clientWidth - 2 * outline) / w;
    // The title and the line of keys above the screen, the buttons and the note below.
    const others = frame.offsetTop + buttons.offsetHeight + bar.offsetHeight + 2 * outline;
    const down = (window.innerHeight - others) / h;
    screen.style.fontSize = FIT_PROBE_PX * zoom * Math.max(0.01, Math.min(across, down)) + "px";
  }

  // ---- the reader ----------------------------------------------------------------------------

  let reader = null; // the one running: its module, the wake-up it waits on
  let compiled = null;

  function say(text) {
    note.textContent = text;
  }

  function focusNote() {
    if (reader && reader.ended) return;
    say(document.activeElement === screen ?
      "The screen has the keyboard." :
      "Click the screen, or Tab to it, to give it the keyboard.");
  }

  // The reader runs on until the page wakes it: after the events of one task are all queued,
  // so keys that come together are waiting together, as typed ahead on the PC.
  function wake(run) {
    if (!run.wakeUp || run.waking) return;
    run.waking = true;
    queueMicrotask(function () {
      run.waking = false;
      if (run !== reader || run.ended || !run.wakeUp) return;
      const w = run.wakeUp;
      run.wakeUp = null;
      w();
    });
  }

  // Queues the key named `key` (KeyboardEvent.key); false when it is not the reader's.
  function type(key) {
    const run = reader;
    if (!run || run.ended || !run.module || key.length > KEY_NAME_BYTES) return false;
    const m = run.module, name = m._web_key_name();
    for (let i = 0; i < key.length; i++) {
      const c = key.charCodeAt(i);
      if (c > 127) return false;
      m.HEAPU8[name + i] = c;
    }
    if (m._web_type_key(key.length) === 0) return false;
    wake(run);
    return true;
  }

  function finish(run, text) {
    run.ended = true;
    run.wakeUp = null;
    say(text);
    again.classList.remove("hidden");
  }

  // Ctrl-C and Ctrl-Break end the reader where it stands, without its closing clear, as DOS's
  // break handling would.
  function breakRequest() {
    if (!reader || reader.ended) return;
    finish(reader, "The reader was stopped (Ctrl-C). Press Enter, or the button, to start it again.");
  }

  // Compiled as it arrives (the page preloads it), where the server names its type; a server
  // that does not is still served by a compile of the whole.
  async function compile() {
    const answer = await fetch("tumbledoc.wasm");
    if (!answer.ok) throw new Error("tumbledoc.wasm: " + answer.status + " " + answer.statusText);
    if (answer.headers.get("Content-Type") === "application/wasm") {
      return WebAssembly.compileStreaming(answer);
    }
    return WebAssembly.compile(await answer.arrayBuffer());
  }

  async function start() {
    again.classList.add("hidden");
    if (!compiled) compiled = compile();
    const module = await compiled;
    const run = { module: null, wakeUp: null, waking: false, ended: false };
    reader = run;
    focusNote();
    const page = {
      putRow: function (r, cells) {
        if (run === reader) putRow(r, cells);
      },
      moveRows: function (top, bottom, insert) {
        if (run === reader) moveRows(top, bottom, insert);
      },
      setCursor: function (r, c) {
        if (run === reader) setCursor(r, c);
      },
      waitForKey: function (wakeUp) {
        run.wakeUp = wakeUp;
      },
      bell: function () {},
      ended: function () {
        if (run === reader) {
          finish(run, "The reader has ended (Esc). Press Enter, or the button, to start it again.");
        }
      },
    };
    run.module = await window.createReader({
      page: page,
      instantiateWasm: function (imports, done) {
        WebAssembly.instantiate(module, imports).then(function (instance) {
          done(instance, module);
        });
        return {};
      },
    });
  }

  function startAgain() {
    if (reader && !reader.ended) return;
    screen.focus({ preventScroll: true });
    start().catch(failed);
  }

  function failed(err) {
    showGuide();
    say("The reader could not start: " + err.message);
    console.error(err);
  }

  // ---- input ---------------------------------------------------------------------------------

  // The screen's keys while it has the focus; Ctrl, Alt and Meta keep the browser's shortcuts,
  // but for the break keys. Ctrl-C over a selection copies it, as anywhere on a page.
  screen.addEventListener("keydown", function (e) {
    if (e.isComposing) return;
    if (reader && reader.ended) {
      if (e.key === "Enter") {
        e.preventDefault();
        startAgain();
      }
      return;
    }
    const isBreak = (e.ctrlKey && (e.key === "c" || e.key === "C") && !e.altKey && !e.metaKey) ||
      e.key === "Cancel" || (e.ctrlKey && e.code === "Pause");
    if (isBreak) {
      if (e.key !== "Cancel" && e.code !== "Pause" && String(window.getSelection()) !== "") return;
      e.preventDefault();
      breakRequest();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (type(e.key)) e.preventDefault();
  });

  // Pasted text is typed at once, every key of it waiting behind the first.
  screen.addEventListener("paste", function (e) {
    e.preventDefault();
    const text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
    for (const ch of text.replace(/\r\n?/g, "\n")) type(ch === "\n" ? "Enter" : ch);
  });

  // The page's keys act as they are pressed, as keys do, and leave the focus where it was;
  // pressed from the keyboard (Enter, Space) they come as a click.
  buttons.addEventListener("pointerdown", function (e) {
    const b = e.target.closest("button");
    if (!b || e.button !== 0) return;
    e.preventDefault();
    type(b.dataset.key);
  });
  buttons.addEventListener("click", function (e) {
    const b = e.target.closest("button");
    if (b && e.detail === 0) type(b.dataset.key);
  });
  again.addEventListener("click", startAgain);

  // The wheel and a swipe move the guide by rows, as far as they went.
  function rowHeight() {
    return rows[0].getBoundingClientRect().height || 1;
  }
  function moveBy(rowsCount) {
    const key = rowsCount > 0 ? "ArrowDown" : "ArrowUp";
    for (let i = Math.abs(rowsCount); i > 0; i--) type(key);
  }
  const LINE_PX = 16;
  let wheelRest = 0;
  screen.addEventListener("wheel", function (e) {
    if (e.ctrlKey || !reader || reader.ended) return;
    e.preventDefault();
    const h = rowHeight();
    const px = e.deltaMode === 1 ? e.deltaY * h : e.deltaMode === 2 ? e.deltaY * h * ROWS : e.deltaY;
    wheelRest += px;
    const n = Math.trunc(wheelRest / h);
    wheelRest -= n * h;
    moveBy(n);
  }, { passive: false });

  let swipeY = null;
  screen.addEventListener("touchstart", function (e) {
    swipeY = e.touches.length === 1 ? e.touches[0].clientY : null;
  }, { passive: true });
  screen.addEventListener("touchmove", function (e) {
    if (swipeY === null || e.touches.length !== 1) return;
    const h = rowHeight(), y = e.touches[0].clientY;
    // A finger moving up brings later rows in, as a scroll does.
    const n = Math.trunc((swipeY - y) / h);
    if (n !== 0) {
      swipeY -= n * h;
      moveBy(n);
    }
  }, { passive: true });
  screen.addEventListener("touchend", function () {
    swipeY = null;
  });

  screen.addEventListener("focus", focusNote);
  screen.addEventListener("blur", focusNote);
  window.addEventListener("resize", fit);

  if (location.protocol !== "file:") compiled = compile();
  fit();
  if (location.protocol === "file:") {
    showGuide();
    say("Opened as a file, the page cannot load its reader: browsers do not let a page fetch " +
      "its own files. Serve the folder (python3 -m http.server in it, say) and open " +
      "http://127.0.0.1:8000/; the guide as text is below.");
    return;
  }
  screen.focus({ preventScroll: true });
  start().catch(failed);
})();
