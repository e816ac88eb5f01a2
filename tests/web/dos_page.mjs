// The DOS page (dos.html) in a real browser: Chromium headless, driven by puppeteer-core, the site
// served on 127.0.0.1 by a server of the test's own (tests/web/harness.mjs). It reads the PC
// screen from screenshots of the page's canvas, cell by cell against a sheet of glyphs painted by the same DOSBox first (js-dos gives
// no way to read the emulator's memory), and checks the first screen, every key with the stops
// at both ends, Esc and the start again from the prompt, the text and the colours of every cell;
// the PC paused once the reader ended, `exit` answered, the focus rules, zoom; every request the
// page makes (any to another origin fails); the page itself and its plain text.
// One line a check, then "N passed, N failed"; the status is 1 when any failed.
//
// node dos_page.mjs --site DIR --sheet SHEET.jsdos --plain PLAIN.txt --chromium PATH
//                   --modules DIR --guide guide.txt --facts guide_facts.h [--pid-file FILE]
import fs from "node:fs";
import { parseArgs } from "node:util";
import { readPng } from "./png.mjs";
import {
  check, differs, fail, finish, guideScreens, launch, pass, policyFaults, recorder, serve, show,
  sleep, walk,
} from "./harness.mjs";

const { values: opt } = parseArgs({
  options: {
    site: { type: "string" }, sheet: { type: "string" }, plain: { type: "string" },
    chromium: { type: "string" }, guide: { type: "string" }, facts: { type: "string" },
    modules: { type: "string" }, "pid-file": { type: "string" },
  },
});
for (const k of ["site", "sheet", "plain", "chromium", "guide", "facts", "modules"]) {
  if (!opt[k]) {
    console.error(`dos_page.mjs: --${k} is needed`);
    process.exit(2);
  }
}

// Deadlines, not waits: on two cores beside a whole test suite DOSBox's start has taken 9 s and
// a key's screen 6.
const START_MS = 60000, KEY_MS = 20000;

// ---- the screens expected -------------------------------------------------------------------

const { frame, step, pad, title } = guideScreens(opt.guide, opt.facts);
const TEXT = "70";

// After Esc: the screen cleared by the reader, then what the bundle's DOSBox configuration
// prints, and the DOS prompt below it.
const AGAIN = "To read the guide again, type TUMBLDOC and press Enter.";
function ended() {
  const rows = [];
  for (let y = 1; y <= 25; y++) {
    const text = y === 1 ? AGAIN : y === 3 ? "C:\\>" : "";
    rows.push({ text: pad(text), attrs: TEXT.repeat(80) });
  }
  return { rows, cursor: [3, 5] };
}

// ---- reading the screen ---------------------------------------------------------------------

const COLS = 80, ROWS = 25;
// The VGA palette as DOSBox draws it; a colour outside it reads as x.
const PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
  "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];

// The canvas as the browser shows it, brought back to the PC's pixels: every one of those must be
// a square of one colour at the whole-number scale the page set.
async function grab(page) {
  const box = await page.evaluate(() => {
    const c = document.getElementById("dos-screen"), r = c.getBoundingClientRect();
    // The browser paints a box from whole pixels; a screen drawn off them would not be sharp,
    // which the check of each pixel's square finds.
    return { x: Math.round(r.left), y: Math.round(r.top), w: r.width, h: r.height,
      pw: c.width, ph: c.height };
  });
  const shot = readPng(await page.screenshot({
    type: "png", clip: { x: box.x, y: box.y, width: box.w, height: box.h },
  }));
  const scale = shot.width / box.pw;
  if (!Number.isInteger(scale) || shot.height !== box.ph * scale) {
    return { error: `the canvas shows ${box.pw}x${box.ph} as ${shot.width}x${shot.height}` };
  }
  const w = box.pw, h = box.ph, px = new Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let first = -1;
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) {
          const i = ((y * scale + dy) * shot.width + x * scale + dx) * 3;
          const v = (shot.rgb[i] << 16) | (shot.rgb[i + 1] << 8) | shot.rgb[i + 2];
          if (first < 0) first = v;
          else if (v !== first) {
            return { error: `the pixel at ${x},${y} is not one colour at scale ${scale}` };
          }
        }
      }
      px[y * w + x] = first;
    }
  }
  return { w, h, px, scale };
}

function colourName(v) {
  const i = PALETTE.indexOf(v.toString(16).padStart(6, "0"));
  return i < 0 ? "x" : i.toString(16);
}

// Cell (r, c), from 0: its colours and, for two, the mask of the pixels in the first.
function cell(img, r, c) {
  const cw = img.w / COLS, ch = img.h / ROWS;
  const colours = [];
  const pixels = [];
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      const v = img.px[(r * ch + y) * img.w + c * cw + x];
      if (!colours.includes(v)) colours.push(v);
      pixels.push(v);
    }
  }
  return { colours, pixels, cw, ch };
}
const maskOf = (pixels, v) => pixels.map((p) => (p === v ? "1" : "0")).join("");

// The sheet: the printable ASCII characters from "!" on its first rows, 64 a row, light grey on
// black, as DOS's TYPE writes them.
const SHEET_WIDTH = 64;
function learn(img) {
  const glyphs = new Map();
  for (let code = 33; code <= 126; code++) {
    const k = code - 33, { colours, pixels } = cell(img, Math.floor(k / SHEET_WIDTH), k % SHEET_WIDTH);
    if (colours.length !== 2) return null;
    const fg = colours.find((v) => colourName(v) === "7");
    if (fg === undefined) return null;
    const mask = maskOf(pixels, fg);
    if (glyphs.has(mask)) return null;
    glyphs.set(mask, String.fromCharCode(code));
  }
  return glyphs;
}

// The screen as rows of text and attributes (a blank's foreground is ?; an unknown glyph is ~,
// which the guide never has), and where the cursor was drawn, if it was.
function read(img, glyphs) {
  const rows = [];
  let cursor = null;
  for (let r = 0; r < ROWS; r++) {
    let text = "", attrs = "";
    for (let c = 0; c < COLS; c++) {
      const { colours, pixels, cw, ch } = cell(img, r, c);
      let got = null;
      if (colours.length === 1) got = [" ", "?", colours[0]];
      else if (colours.length === 2) {
        for (const [fg, bg] of [[colours[0], colours[1]], [colours[1], colours[0]]]) {
          const mask = maskOf(pixels, fg);
          if (glyphs.has(mask)) {
            got = [glyphs.get(mask), fg, bg];
            break;
          }
          // The cursor: whole rows in the foreground in the lower half of the cell, over a
          // glyph or a blank.
          let rest = mask.slice(0, (ch / 2) * cw), lines = 0;
          for (let y = ch / 2; y < ch; y++) {
            const line = mask.slice(y * cw, (y + 1) * cw);
            if (line === "1".repeat(cw)) {
              rest += "0".repeat(cw);
              lines++;
            } else {
              rest += line;
            }
          }
          if (lines) {
            const under = rest.includes("1") ? glyphs.get(rest) : " ";
            if (under !== undefined) {
              got = [under, fg, bg];
              cursor = [r + 1, c + 1];
              break;
            }
          }
        }
      }
      if (!got) got = ["~", -1, -1];
      text += got[0];
      attrs += (got[1] === "?" ? "?" : got[1] < 0 ? "x" : colourName(got[1])) +
        (got[2] < 0 ? "x" : colourName(got[2]));
    }
    rows.push({ text, attrs });
  }
  return { rows, cursor };
}

// Waits up to `limit` ms for the screen `want`, and for the cursor where it belongs to have been
// drawn once (it blinks). Returns the screen read last and why it was not the one expected.
async function waitScreen(page, glyphs, want, limit) {
  const t0 = Date.now();
  let why = "no screenshot", got = null, cursorSeen = !want.cursor;
  for (;;) {
    const img = await grab(page);
    if (img.error) why = img.error;
    else {
      got = read(img, glyphs);
      why = differs(got, want);
      if (!why && got.cursor) cursorSeen = true;
      if (!why && cursorSeen) return { got, why, ms: Date.now() - t0 };
      if (!why) why = `the cursor was not seen at ${want.cursor.join()}`;
    }
    if (Date.now() - t0 > limit) return { got, why, ms: Date.now() - t0 };
    await sleep(50);
  }
}

// ---- the run ---------------------------------------------------------------------------------

// The glyph sheet's bundle stands in for the reader's while it is being painted.
let sheetBundle = null;
const { server, served, origin } = await serve(opt.site, (pathname) =>
  sheetBundle && pathname === "/tumbledoc.jsdos" ? sheetBundle : null);
const { browser, close } = await launch(opt.modules, opt.chromium, opt["pid-file"]);
const rec = browser ? recorder(browser, origin) : null;
const URL_DOS = origin + "/dos.html";

// Where the parts of the page below the screen are, in the page's own coordinates.
const layout = (page) => page.evaluate(() => ["bar", "text"].map((k) => {
  const el = k === "text" ? document.querySelector("details") : document.getElementById(k);
  const r = el.getBoundingClientRect();
  return `${k} ${r.top + scrollY},${r.left + scrollX}`;
}).join("; "));

async function main() {
  // The sheet, painted by the same DOSBox on the same page.
  sheetBundle = fs.readFileSync(opt.sheet);
  let page = await rec.open();
  await page.goto(URL_DOS, { waitUntil: "load" });
  let glyphs = null, why = "no screenshot";
  for (const t0 = Date.now(); !glyphs && Date.now() - t0 < START_MS; await sleep(100)) {
    const img = await grab(page);
    if (img.error) why = img.error;
    else glyphs = learn(img);
  }
  await page.close();
  sheetBundle = null;
  if (!glyphs) {
    fail("the glyph sheet", why === "no screenshot" ? `not drawn in ${START_MS} ms` : why);
    return;
  }
  pass(`the glyph sheet: ${glyphs.size} glyphs`);
  served.length = 0;
  rec.requests.length = 0;

  page = await rec.open();
  const t0 = Date.now();
  await page.goto(URL_DOS, { waitUntil: "load" });
  let r = await waitScreen(page, glyphs, frame(1), START_MS);
  const firstMs = Date.now() - t0;
  check(`the first screen (${firstMs} ms from the page's request)`, !r.why, r.why);
  if (r.why) return;
  const first = show(r.got);

  // The page around the screen.
  const facts = await page.evaluate(() => {
    const c = document.getElementById("dos-screen"), d = document.querySelector("details");
    const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
    return {
      title: document.title, focused: document.activeElement === c,
      note: document.getElementById("note").textContent,
      rendering: getComputedStyle(c).imageRendering,
      keys: document.querySelector(".keys").textContent,
      open: d.open, text: d.querySelector("pre").textContent,
      csp: csp ? csp.content : "", scrollY: window.scrollY,
      home: !!document.querySelector('a[href="index.html"]'),
    };
  });
  check("the title", facts.title === title.trim(), `it is "${facts.title}"`);
  check("the screen has the keyboard at load, the page not scrolled",
    facts.focused && /has the keyboard/.test(facts.note) && facts.scrollY === 0,
    `focused ${facts.focused}, the note "${facts.note}", scrolled ${facts.scrollY}`);
  check("the screen's pixels kept sharp", facts.rendering === "pixelated",
    `image-rendering is ${facts.rendering}`);
  const grabbed = await grab(page);
  check(`the screen at a whole-number scale (${grabbed.scale})`, !grabbed.error && grabbed.scale >= 2,
    grabbed.error || `scale ${grabbed.scale} in a 1400x1000 window`);
  check("the line with the keys, and a link to the reader's own page", facts.home &&
    ["Up", "Down", "PageUp", "PageDown", "Home", "End", "Esc"].every((k) => facts.keys.includes(k)),
    `it is "${facts.keys}"`);
  const plain = fs.readFileSync(opt.plain, "latin1").replace(/\r\n/g, "\n");
  check("the guide as plain text, collapsed", !facts.open && facts.text === plain,
    facts.open ? "the section is open" : `${facts.text.length} characters, not the ${plain.length} of the plain output`);
  const csp = policyFaults(facts.csp);
  check("the policy allows this origin only, nothing inline or evaluated", !csp, `${csp}: "${facts.csp}"`);

  // Away from the screen the keys stay with the page, the note says how to give them back, and
  // nothing moves.
  const before = await layout(page);
  await page.click("h1");
  const away = await page.evaluate(() => document.getElementById("note").textContent);
  const afterAway = await layout(page);
  check("a click elsewhere: the note tells how to give the screen the keyboard", /click/i.test(away),
    `the note is "${away}"`);
  // End, had it reached the PC, would leave Down nothing to do.
  await page.keyboard.press("End");
  await page.click("#dos-screen");
  await page.keyboard.press("ArrowDown");
  r = await waitScreen(page, glyphs, frame(2), KEY_MS);
  check("a key with the screen not focused is not the PC's", !r.why, r.why);
  await page.keyboard.press("ArrowUp");
  await waitScreen(page, glyphs, frame(1), KEY_MS);
  const back = await page.evaluate(() => document.activeElement === document.getElementById("dos-screen") &&
    document.getElementById("note").textContent);
  check("a click on the screen gives it the keyboard", /has the keyboard/.test(back || ""),
    back === false ? "it has not the focus" : `the note is "${back}"`);
  check("nothing below the screen moves when the focus does", before === afterAway &&
    before === (await layout(page)), `${before} | ${afterAway}`);

  let top = 1, end = "";
  for (const key of walk) {
    await page.keyboard.press(key);
    top = step(top, key);
    r = await waitScreen(page, glyphs, frame(top), KEY_MS);
    check(`${key} shows top line ${top} (${r.ms} ms)`, !r.why, r.why);
    if (r.why) return;
    if (key === "End") end = show(r.got);
  }

  // The plain text, opened and clicked, keeps its keys: the page scrolls, the PC sees none.
  await page.click("summary");
  await page.click("details pre");
  const y0 = await page.evaluate(() => window.scrollY);
  await page.keyboard.press("PageDown");
  await page.keyboard.press("Space");
  const t1 = Date.now();
  let scrolled = false;
  while (!scrolled && Date.now() - t1 < KEY_MS) {
    scrolled = await page.evaluate((y) => window.scrollY > y, y0);
    if (!scrolled) await sleep(20);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click("summary");
  await page.click("#dos-screen");
  // Had PageDown or Space reached the PC, Down would show another screen.
  await page.keyboard.press("ArrowDown");
  r = await waitScreen(page, glyphs, frame(step(top, "ArrowDown")), KEY_MS);
  check("the plain text clicked: PageDown and Space scroll the page, the PC sees neither",
    scrolled && !r.why, scrolled ? r.why : "the page did not scroll");
  await page.keyboard.press("ArrowUp");
  await waitScreen(page, glyphs, frame(top), KEY_MS);

  await page.keyboard.press("Escape");
  r = await waitScreen(page, glyphs, ended(), KEY_MS);
  check("Esc: the screen cleared, how to start again, the prompt", !r.why, r.why);
  if (r.why) return;
  // Once the prompt is drawn the PC is paused: the page says so, and a key goes on.
  const t2 = Date.now();
  let note = "";
  while (!/paused/.test(note) && Date.now() - t2 < KEY_MS) {
    note = await page.evaluate(() => document.getElementById("note").textContent);
    if (!/paused/.test(note)) await sleep(50);
  }
  check("after the reader the PC is paused, and the page says so", /paused/.test(note), `the note is "${note}"`);
  await page.keyboard.type("tumbldoc");
  await page.keyboard.press("Enter");
  r = await waitScreen(page, glyphs, frame(1), KEY_MS);
  check("TUMBLDOC at the prompt: the first screen again", !r.why, r.why);

  // `exit` at the prompt ends DOSBox: the page answers with a line and a button.
  await page.keyboard.press("Escape");
  await waitScreen(page, glyphs, ended(), KEY_MS);
  await page.keyboard.type("exit");
  await page.keyboard.press("Enter");
  const t3 = Date.now();
  let done = null;
  while (!done && Date.now() - t3 < KEY_MS) {
    done = await page.evaluate(() => getComputedStyle(document.getElementById("again")).visibility === "visible" &&
      document.getElementById("note").textContent);
    if (!done) await sleep(50);
  }
  check("exit at the DOS prompt: a line says DOS has ended, a button starts it again",
    done && /exit/.test(done), `the note is "${done}"`);

  check("no errors in the console", rec.errors.length === 0, rec.errors.join(" | "));
  check(`every request to ${origin} (${rec.requests.length})`, rec.foreign.length === 0,
    `also to ${rec.foreign.join(", ")}`);
  console.log("-- the first screen as drawn:\n" + first);
  console.log("-- the End screen as drawn:\n" + end);
  console.log("-- requests served, one run:\n" + served.join("\n"));
  console.log("-- requests the browser made:\n" + rec.requests.join("\n"));
}

if (browser) {
  try {
    await main();
  } catch (err) {
    fail("the run", err.stack || String(err));
  }
}
await close();
server.close();
finish();
