// The site in a real browser: Chromium headless, driven by puppeteer-core, the site served on
// 127.0.0.1 by a server of the test's own. It reads the PC screen from screenshots of the page's
// canvas, cell by cell against a sheet of glyphs painted by the same DOSBox first (js-dos gives
// no way to read the emulator's memory), and checks the first screen, every key with the stops
// at both ends, Esc and the start again from the prompt, the text and the colours of every cell;
// every request the page makes (any to another origin fails); the page itself and its plain text.
// One line a check, then "N passed, N failed"; the status is 1 when any failed.
//
// node browser.mjs --site DIR --sheet SHEET.jsdos --plain PLAIN.txt --chromium PATH
//                  --guide guide.txt --facts guide_facts.h
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { createRequire } from "node:module";
import { readPng } from "./png.mjs";

const { values: opt } = parseArgs({
  options: {
    site: { type: "string" }, sheet: { type: "string" }, plain: { type: "string" },
    chromium: { type: "string" }, guide: { type: "string" }, facts: { type: "string" },
    modules: { type: "string" },
  },
});
for (const k of ["site", "sheet", "plain", "chromium", "guide", "facts", "modules"]) {
  if (!opt[k]) {
    console.error(`browser.mjs: --${k} is needed`);
    process.exit(2);
  }
}

// puppeteer-core from the cache folder scripts/web-modules.sh fills, outside the source tree.
const puppeteer = createRequire(path.join(path.resolve(opt.modules), "index.js"))("puppeteer-core");

let passed = 0, failed = 0;
function pass(name) {
  passed++;
  console.log(`ok    web: ${name}`);
}
function fail(name, why) {
  failed++;
  console.log(`FAIL  web: ${name}: ${why}`);
}
function check(name, ok, why) {
  if (ok) pass(name);
  else fail(name, why);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Deadlines, not waits: on two cores beside a whole test suite DOSBox's start has taken 9 s and
// a key's screen 6.
const START_MS = 60000, KEY_MS = 20000;

// ---- the screens expected -------------------------------------------------------------------

const factsText = fs.readFileSync(opt.facts, "utf8");
const factNumber = (n) => Number(new RegExp(` ${n} = (\\d+);`).exec(factsText)[1]);
const factText = (n) => new RegExp(` ${n}\\[\\] = "(.*)";`).exec(factsText)[1];
const lastTop = factNumber("kLastTop"), pageRows = factNumber("kPageRows");
const margin = " ".repeat(factNumber("kTextColumn") - 1);
const title = factText("kTitle"), status = factText("kStatus");
const doc = fs.readFileSync(opt.guide, "latin1").split("\n");
const pad = (s) => s.padEnd(80).slice(0, 80);
// Colours as the PC's attribute: foreground then background, a hex digit each.
const BAR = "07", TEXT = "70";
// The bars' last cell is never written; the clear left it in the normal attribute.
const barAttrs = BAR.repeat(79) + TEXT;

function frame(top) {
  const rows = [{ text: pad(title), attrs: barAttrs }];
  for (let y = 0; y < pageRows; y++) {
    rows.push({ text: pad(margin + doc[top + y]), attrs: TEXT.repeat(80) });
  }
  rows.push({ text: pad(status), attrs: barAttrs });
  return { rows, cursor: [25, 1] };
}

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

function step(top, key) {
  switch (key) {
    case "ArrowDown": return Math.min(top + 1, lastTop);
    case "ArrowUp": return Math.max(top - 1, 1);
    case "PageDown": return Math.min(top + pageRows, lastTop);
    case "PageUp": return Math.max(top - pageRows, 1);
    case "Home": return 1;
    case "End": return lastTop;
  }
  throw new Error(key);
}
// Down at the last screen and Up at the first must not move, PageDown a row short of the last
// screen and PageUp a row below the first stop there: the key after shows it.
const walk = ["PageDown", "PageDown", "ArrowUp", "ArrowDown", "End", "ArrowDown", "ArrowUp",
  "PageDown", "ArrowUp", "PageUp", "Home", "ArrowUp", "ArrowDown", "PageUp"];

// ---- reading the screen ---------------------------------------------------------------------

const COLS = 80, ROWS = 25;
// The VGA palette as DOSBox draws it; a colour outside it reads as x.
const PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
  "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];

// The canvas as the browser shows it, brought back to the PC's pixels: every one of those must be
// a square of one colour at the whole-number scale the page set.
async function grab(page) {
  const box = await page.evaluate(() => {
    const c = document.getElementById("screen"), r = c.getBoundingClientRect();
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

// The first difference between a screen read and the one expected, or "".
function differs(got, want) {
  for (let r = 0; r < ROWS; r++) {
    const g = got.rows[r], w = want.rows[r];
    if (g.text !== w.text) return `row ${r + 1} is "${g.text.trimEnd()}", not "${w.text.trimEnd()}"`;
    for (let c = 0; c < COLS; c++) {
      const gf = g.attrs[2 * c], gb = g.attrs[2 * c + 1], wf = w.attrs[2 * c], wb = w.attrs[2 * c + 1];
      // A blank shows its background only.
      if (gb !== wb || (w.text[c] !== " " && gf !== wf)) {
        return `row ${r + 1} column ${c + 1}: colours ${gf}${gb}, not ${wf}${wb}`;
      }
    }
  }
  if (got.cursor && want.cursor && got.cursor.join() !== want.cursor.join()) {
    return `the cursor is at ${got.cursor.join()}, not ${want.cursor.join()}`;
  }
  return "";
}

const show = (screen) => screen.rows.map((r) => r.text.trimEnd()).join("\n");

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

// ---- the server and the browser -------------------------------------------------------------

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8" };
const served = [];
let sheetBundle = null;
const site = path.resolve(opt.site);
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  let file = path.join(site, decodeURIComponent(url.pathname));
  if (file.endsWith("/")) file += "index.html";
  let body = null;
  if (!file.startsWith(site + path.sep)) body = null;
  else if (sheetBundle && url.pathname === "/tumbledoc.jsdos") body = sheetBundle;
  else {
    try {
      body = fs.readFileSync(file);
    } catch {
      body = null;
    }
  }
  const code = body ? 200 : 404;
  served.push(`${req.method} ${url.pathname} ${code} ${body ? body.length : 0}`);
  const type = TYPES[path.extname(file)] || (path.basename(file).includes(".") ?
    "application/octet-stream" : "text/plain; charset=utf-8");
  res.writeHead(code, { "Content-Type": type, "Cache-Control": "no-store" });
  res.end(body || "");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tumbledoc-web."));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
// Chromium's sandbox refuses to run as root; users are not root, and keep it.
if (process.getuid?.() === 0) args.push("--no-sandbox");
let browser;
try {
  browser = await puppeteer.launch({
    executablePath: opt.chromium, headless: true, userDataDir: profile, args,
    defaultViewport: { width: 1400, height: 1000, deviceScaleFactor: 1 }, timeout: 60000,
  });
  pass(`chromium starts (${await browser.version()})`);
} catch (err) {
  fail("chromium starts", `${opt.chromium} did not start: ${err.message.split("\n")[0]}`);
}

// Every request a page or its worker makes, and every console error.
const requests = [], foreign = [], errors = [];
function saw(url, from) {
  requests.push(`${from} ${url}`);
  let o;
  try {
    o = new URL(url).origin;
  } catch {
    o = "?";
  }
  if (o !== origin) foreign.push(url);
}
async function openPage() {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on("request", (req) => {
    saw(req.url(), "page");
    // Nothing leaves this machine: a request elsewhere is recorded and stopped here.
    if (new URL(req.url()).origin === origin || req.url().startsWith("blob:")) req.continue();
    else req.abort();
  });
  page.on("workercreated", async (worker) => {
    const client = worker.client;
    client.on("Network.requestWillBeSent", (e) => saw(e.request.url, "worker"));
    await client.send("Network.enable").catch(() => {});
  });
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(e.message));
  return page;
}

async function main() {
  // The sheet, painted by the same DOSBox on the same page.
  sheetBundle = fs.readFileSync(opt.sheet);
  let page = await openPage();
  await page.goto(origin + "/", { waitUntil: "load" });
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
  requests.length = 0;

  page = await openPage();
  const t0 = Date.now();
  await page.goto(origin + "/", { waitUntil: "load" });
  let r = await waitScreen(page, glyphs, frame(1), START_MS);
  const firstMs = Date.now() - t0;
  check(`the first screen (${firstMs} ms from the page's request)`, !r.why, r.why);
  if (r.why) return;
  const first = show(r.got);

  // The page around the screen.
  const facts = await page.evaluate(() => {
    const c = document.getElementById("screen"), d = document.querySelector("details");
    const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
    return {
      title: document.title, focused: document.activeElement === c,
      note: document.getElementById("note").hidden,
      rendering: getComputedStyle(c).imageRendering,
      keys: document.querySelector(".keys").textContent,
      open: d.open, text: d.querySelector("pre").textContent,
      csp: csp ? csp.content : "",
    };
  });
  check("the title", facts.title === title.trim(), `it is "${facts.title}"`);
  check("the screen has the keyboard at load", facts.focused && facts.note,
    `focused ${facts.focused}, the note hidden ${facts.note}`);
  check("the screen's pixels kept sharp", facts.rendering === "pixelated",
    `image-rendering is ${facts.rendering}`);
  const grabbed = await grab(page);
  check(`the screen at a whole-number scale (${grabbed.scale})`, !grabbed.error && grabbed.scale >= 2,
    grabbed.error || `scale ${grabbed.scale} in a 1400x1000 window`);
  check("the line with the keys", ["Up", "Down", "PageUp", "PageDown", "Home", "End", "Esc"]
    .every((k) => facts.keys.includes(k)), `it is "${facts.keys}"`);
  const plain = fs.readFileSync(opt.plain, "latin1").replace(/\r\n/g, "\n");
  check("the guide as plain text, collapsed", !facts.open && facts.text === plain,
    facts.open ? "the section is open" : `${facts.text.length} characters, not the ${plain.length} of the plain output`);
  const csp = facts.csp.split(";").map((s) => s.trim());
  check("the policy allows this origin only", csp.includes("default-src 'self'") &&
    !/https?:|\*|'unsafe-eval'|'unsafe-inline'/.test(facts.csp), `it is "${facts.csp}"`);

  // Away from the screen the keys stay with the page, and the note says how to give them back.
  await page.click("h1");
  const away = await page.evaluate(() => !document.getElementById("note").hidden &&
    document.getElementById("note").textContent);
  check("a click elsewhere: the note tells how to give the screen the keyboard",
    away && /click/i.test(away), `the note is ${away === false ? "hidden" : `"${away}"`}`);
  await page.click("#screen");
  const back = await page.evaluate(() => document.activeElement === document.getElementById("screen") &&
    document.getElementById("note").hidden);
  check("a click on the screen gives it the keyboard", back, "it has not the focus, or the note shows");
  // The walk's first key comes with nothing focused, and must give the screen the keyboard.
  await page.click("h1");

  let top = 1, end = "";
  for (const [i, key] of walk.entries()) {
    await page.keyboard.press(key);
    top = step(top, key);
    r = await waitScreen(page, glyphs, frame(top), KEY_MS);
    check(`${key} shows top line ${top} (${r.ms} ms)`, !r.why, r.why);
    if (r.why) return;
    if (key === "End") end = show(r.got);
    if (i === 0) {
      const has = await page.evaluate(() => document.activeElement === document.getElementById("screen") &&
        document.getElementById("note").hidden);
      check("a key pressed with nothing focused gives the screen the keyboard", has,
        "it has not the focus, or the note shows");
    }
  }
  await page.keyboard.press("Escape");
  r = await waitScreen(page, glyphs, ended(), KEY_MS);
  check("Esc: the screen cleared, how to start again, the prompt", !r.why, r.why);
  if (r.why) return;
  await page.keyboard.type("tumbldoc");
  await page.keyboard.press("Enter");
  r = await waitScreen(page, glyphs, frame(1), KEY_MS);
  check("TUMBLDOC at the prompt: the first screen again", !r.why, r.why);

  check("no errors in the console", errors.length === 0, errors.join(" | "));
  check(`every request to ${origin} (${requests.length})`, foreign.length === 0,
    `also to ${foreign.join(", ")}`);
  console.log("-- the first screen as drawn:\n" + first);
  console.log("-- the End screen as drawn:\n" + end);
  console.log("-- requests served, one run:\n" + served.join("\n"));
  console.log("-- requests the browser made:\n" + requests.join("\n"));
}

if (browser) {
  try {
    await main();
  } catch (err) {
    fail("the run", err.stack || String(err));
  }
  await browser.close().catch(() => {});
}
server.close();
fs.rmSync(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
