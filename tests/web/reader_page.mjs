// The reader's own page (index.html) in a real browser: the screen read from the page's DOM,
// every cell's character and its colours as the browser computed them, the cursor where it was
// drawn; the first screen, every key with the stops at both ends, Esc and the start again,
// Ctrl-C with and without a selection, keys typed ahead, the wheel, touch on a phone's screen,
// zoom, the focus rules, the plain text and its headings, the policy, every request, axe-core,
// and one screenshot's colours. One line a check, then "N passed, N failed".
//
// node reader_page.mjs --site DIR --plain PLAIN.txt --chromium PATH --modules DIR
//                      --guide guide.txt --facts guide_facts.h [--pid-file FILE]
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { readPng } from "./png.mjs";
import {
  COLS, ROWS, check, differs, fail, finish, guideScreens, launch, pass, policyFaults, recorder,
  serve, show, sleep, walk,
} from "./harness.mjs";

const { values: opt } = parseArgs({
  options: {
    site: { type: "string" }, plain: { type: "string" }, chromium: { type: "string" },
    guide: { type: "string" }, facts: { type: "string" }, modules: { type: "string" },
    "pid-file": { type: "string" },
  },
});
for (const k of ["site", "plain", "chromium", "guide", "facts", "modules"]) {
  if (!opt[k]) {
    console.error(`reader_page.mjs: --${k} is needed`);
    process.exit(2);
  }
}

const { frame, step, lastTop, pageRows } = guideScreens(opt.guide, opt.facts);
// Deadlines, not waits: the page needs a few milliseconds; a machine of two cores running the
// whole suite beside it, far more.
const START_MS = 30000, KEY_MS = 10000;

// The screen after Esc: the whole window cleared to light grey on black, the cursor top-left.
function cleared() {
  const rows = [];
  for (let y = 0; y < ROWS; y++) rows.push({ text: " ".repeat(COLS), attrs: "70".repeat(COLS) });
  return { rows, cursor: [1, 1] };
}

// ---- the screen, read from the page --------------------------------------------------------

// Runs in the page: each row's text and, for each cell, the colours the browser computed for
// it, as PC colour numbers (x for a colour not among them); the cursor's cell from where it is
// drawn, null when it has the colour of the background under it.
function readScreen() {
  const PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
    "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];
  const colour = (css) => {
    const m = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(css);
    if (!m || (m[4] !== undefined && Number(m[4]) === 0)) return "x";
    const hex = [m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, "0")).join("");
    const i = PALETTE.indexOf(hex);
    return i < 0 ? "x" : i.toString(16);
  };
  const screen = document.getElementById("screen");
  const rows = [];
  const rowEls = Array.from(screen.querySelectorAll(".row"));
  for (const row of rowEls) {
    let text = "", attrs = "";
    for (const span of row.children) {
      const cs = getComputedStyle(span), t = span.textContent;
      const pair = (cs.visibility === "hidden" ? "x" : colour(cs.color)) + colour(cs.backgroundColor);
      text += t;
      attrs += pair.repeat(t.length);
    }
    if (row.childElementCount !== row.childNodes.length) text += "?"; // text outside a span
    rows.push({ text, attrs });
  }
  const cur = document.getElementById("cursor"), cr = cur.getBoundingClientRect();
  const first = rowEls[0].getBoundingClientRect();
  const cellW = first.width / 80, cellH = first.height;
  const r = Math.floor((cr.top - first.top) / cellH), c = Math.floor((cr.left - first.left) / cellW);
  let cursor = [r + 1, c + 1];
  const under = rows[r] ? rows[r].attrs[2 * c + 1] : "?";
  if (getComputedStyle(cur).display === "none" || colour(getComputedStyle(cur).backgroundColor) === under) {
    cursor = null;
  }
  return { rows, cursor };
}

async function waitScreen(page, want, limit) {
  const t0 = Date.now();
  let got = null, why = "not read";
  for (;;) {
    got = await page.evaluate(readScreen);
    why = differs(got, want);
    if (!why && !got.cursor) why = "no cursor drawn";
    if (!why || Date.now() - t0 > limit) return { got, why, ms: Date.now() - t0 };
    await sleep(20);
  }
}

const state = (page) => page.evaluate(() => ({
  note: document.getElementById("note").textContent,
  again: getComputedStyle(document.getElementById("again")).visibility === "visible",
  focused: document.activeElement && (document.activeElement.id || document.activeElement.tagName),
}));

async function waitFor(page, fn, arg, limit = KEY_MS) {
  const t0 = Date.now();
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v || Date.now() - t0 > limit) return v;
    await sleep(20);
  }
}

// Where the page's parts below the screen are: a change of focus must move none of them.
const layout = (page) => page.evaluate(() =>
  ["bar", "guide"].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return `${id} ${r.top + scrollY},${r.left + scrollX},${r.height}`;
  }).join("; "));

// ---- the run ---------------------------------------------------------------------------------

const { server, served, origin } = await serve(opt.site);
const { browser, close } = await launch(opt.modules, opt.chromium, opt["pid-file"]);
const rec = browser ? recorder(browser, origin) : null;

async function desktop() {
  let page = await rec.open();
  const t0 = Date.now();
  await page.goto(origin + "/", { waitUntil: "load" });
  let r = await waitScreen(page, frame(1), START_MS);
  check(`the first screen, read from the page (${Date.now() - t0} ms from the page's request)`,
    !r.why, r.why);
  if (r.why) return;
  const first = show(r.got);

  const facts = await page.evaluate(() => {
    const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
    return { title: document.title, focused: document.activeElement.id, csp: csp ? csp.content : "",
      scrollY: window.scrollY, keys: document.querySelector(".keys").textContent };
  });
  check("the title", facts.title === "Tamsel's Tone Tumble V2.2 Documentation", `it is "${facts.title}"`);
  check("the screen has the keyboard at load, the page not scrolled",
    facts.focused === "screen" && facts.scrollY === 0, `focus on ${facts.focused}, scrolled ${facts.scrollY}`);
  check("the line with the keys", ["Up", "Down", "PageUp", "PageDown", "Home", "End", "Esc"]
    .every((k) => facts.keys.includes(k)), `it is "${facts.keys}"`);
  const csp = policyFaults(facts.csp);
  check("the policy allows this origin only, nothing inline or evaluated", !csp, `${csp}: "${facts.csp}"`);

  // One screenshot: the title bar light grey with dark text on it, the text area black with
  // light text, as a user sees them.
  const box = await page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const shot = readPng(await page.screenshot({ type: "png", clip: box }));
  if (process.env.TUMBLEDOC_WEB_SHOTS) {
    await page.screenshot({ path: path.join(process.env.TUMBLEDOC_WEB_SHOTS, "desktop.png") });
  }
  const band = (row) => {
    const counts = new Map();
    const y0 = Math.floor((row * shot.height) / ROWS), y1 = Math.floor(((row + 1) * shot.height) / ROWS);
    for (let y = y0; y < y1; y++) {
      for (let x = 0; x < shot.width; x++) {
        const i = (y * shot.width + x) * 3;
        const v = (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2]) / 3;
        const k = v < 40 ? "dark" : v > 140 ? "light" : "mid";
        counts.set(k, (counts.get(k) || 0) + 1);
      }
    }
    const all = (y1 - y0) * shot.width;
    return { dark: (counts.get("dark") || 0) / all, light: (counts.get("light") || 0) / all };
  };
  const bar = band(0), text = band(3);
  check(`the screenshot: the bar light with dark text (${(bar.light * 100).toFixed(0)} % light, ` +
    `${(bar.dark * 100).toFixed(1)} % dark), the text light on black (${(text.dark * 100).toFixed(0)} % dark, ` +
    `${(text.light * 100).toFixed(1)} % light)`,
    bar.light > 0.6 && bar.dark > 0.01 && text.dark > 0.6 && text.light > 0.01,
    "a colour is missing: the text or its background is not drawn");

  // Every key, the stops at 1 and the last top line.
  let top = 1, end = "";
  for (const key of walk) {
    await page.keyboard.press(key);
    top = step(top, key);
    r = await waitScreen(page, frame(top), KEY_MS);
    check(`${key} shows top line ${top} (${r.ms} ms)`, !r.why, r.why);
    if (r.why) return;
    if (top === lastTop) end = show(r.got);
  }

  // The wheel moves by rows, as far as it turned.
  const rowPx = await page.evaluate(() => document.querySelector("#screen .row").getBoundingClientRect().height);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: rowPx * 3.5 });
  top += 3;
  r = await waitScreen(page, frame(top), KEY_MS);
  check(`the wheel, three and a half rows down: top line ${top}`, !r.why, r.why);
  await page.mouse.wheel({ deltaY: -rowPx * 3.5 });
  top = 1;
  r = await waitScreen(page, frame(top), KEY_MS);
  check("the wheel back up: top line 1", !r.why, r.why);

  // Typed ahead: a letter with "I" already waiting behind it acts as PageUp; pressed apart, the
  // reader reads them one at a time and neither moves anything.
  await page.keyboard.press("PageDown");
  top = 1 + pageRows;
  await waitScreen(page, frame(top), KEY_MS);
  await page.keyboard.press("a");
  await page.keyboard.press("I");
  await page.keyboard.press("ArrowDown");
  top += 1;
  r = await waitScreen(page, frame(top), KEY_MS);
  check(`"a", "I" and Down pressed apart: only Down moves (top line ${top})`, !r.why, r.why);
  await page.evaluate(() => {
    const s = document.getElementById("screen");
    for (const key of ["a", "I"]) s.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
  top = step(top, "PageUp");
  r = await waitScreen(page, frame(top), KEY_MS);
  check(`"a" with "I" waiting behind it acts as PageUp (top line ${top})`, !r.why, r.why);
  // Pasted text is typed at once: "xP", a letter and then Down's scan code.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "xP");
    document.getElementById("screen").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  top = step(top, "ArrowDown");
  r = await waitScreen(page, frame(top), KEY_MS);
  check(`"xP" pasted acts as Down (top line ${top})`, !r.why, r.why);

  // Focus: on the text below the screen, its keys are the page's; nothing moves meanwhile.
  const before = await layout(page);
  await page.click("#guide h3");
  const inText = await state(page);
  const y0 = await page.evaluate(() => window.scrollY);
  await page.keyboard.press("PageDown");
  const scrolled = await waitFor(page, (y) => window.scrollY > y, y0);
  await page.keyboard.press("End");
  await waitFor(page, (y) => window.scrollY > y + 100, y0);
  r = await waitScreen(page, frame(top), 0);
  check("focus in the plain text: PageDown and End scroll the page, the screen stays",
    inText.focused === "guide" && scrolled && !r.why,
    `focus on ${inText.focused}, scrolled ${scrolled}, ${r.why || "the screen stayed"}`);
  await page.evaluate(() => window.scrollTo(0, 0));
  const away = await state(page);
  const afterAway = await layout(page);
  await page.click("#screen");
  const back = await state(page);
  const afterBack = await layout(page);
  check("away from the screen the note says how to give it the keyboard; back on it, that it has it",
    /click/i.test(away.note) && back.focused === "screen" && /has the keyboard/.test(back.note),
    `away: "${away.note}"; back: focus on ${back.focused}, "${back.note}"`);
  check("nothing below the screen moves when the focus does", before === afterAway && before === afterBack,
    `${before} | ${afterAway} | ${afterBack}`);

  // Ctrl-C over a selection copies it, and the reader goes on.
  await page.evaluate(() => {
    window.copied = "";
    document.addEventListener("copy", () => {
      window.copied = String(window.getSelection());
    }, { once: true });
    const row = document.querySelectorAll("#screen .row")[2];
    const range = document.createRange();
    range.selectNodeContents(row);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await page.keyboard.down("Control");
  await page.keyboard.press("c", { commands: ["Copy"] });
  await page.keyboard.up("Control");
  const copied = await waitFor(page, () => window.copied);
  await page.evaluate(() => getSelection().removeAllRanges());
  await page.keyboard.press("Home");
  top = 1;
  r = await waitScreen(page, frame(top), KEY_MS);
  check("Ctrl-C with a selection copies it, and the reader goes on", copied && !r.why,
    copied ? r.why : "no copy");

  // Ctrl-C with none is the break: the reader ends where it is, without its closing clear, and
  // the page offers to start it again.
  await page.keyboard.press("PageDown");
  top = step(top, "PageDown");
  await waitScreen(page, frame(top), KEY_MS);
  await page.keyboard.down("Control");
  await page.keyboard.press("c");
  await page.keyboard.up("Control");
  const broke = await waitFor(page, () => getComputedStyle(document.getElementById("again")).visibility === "visible");
  await page.keyboard.press("End");
  r = await waitScreen(page, frame(top), 0);
  const st = await state(page);
  check("Ctrl-C: the reader stops, its screen kept as it was, keys no longer moving it, the start " +
    "again offered", broke && !r.why && /Ctrl-C/.test(st.note), `${r.why || ""} note "${st.note}"`);
  await page.keyboard.press("Enter");
  r = await waitScreen(page, frame(1), KEY_MS);
  check("Enter after Ctrl-C: the first screen again", !r.why, r.why);

  // Esc: the screen cleared, the cursor top-left, the start again offered; Enter and the
  // button start it again.
  const beforeEsc = await layout(page);
  await page.keyboard.press("PageDown");
  await page.keyboard.press("Escape");
  r = await waitScreen(page, cleared(), KEY_MS);
  const ended = await state(page);
  check("Esc: the screen cleared, the cursor top-left, the start again offered",
    !r.why && ended.again && /Esc/.test(ended.note), r.why || `note "${ended.note}"`);
  check("the offer moves nothing on the page", beforeEsc === (await layout(page)), "it moved");
  await page.keyboard.press("Enter");
  r = await waitScreen(page, frame(1), KEY_MS);
  check("Enter after Esc: the first screen again", !r.why, r.why);
  await page.keyboard.press("Escape");
  await waitScreen(page, cleared(), KEY_MS);
  await page.click("#again");
  r = await waitScreen(page, frame(1), KEY_MS);
  const afterButton = await state(page);
  check("the button after Esc: the first screen again, the screen given the keyboard",
    !r.why && afterButton.focused === "screen", r.why || `focus on ${afterButton.focused}`);

  // The skip link, the stop before the screen, leads to the text.
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  const skip = await page.evaluate(() => document.activeElement.className);
  await page.keyboard.press("Enter");
  const skipped = await waitFor(page, () => document.activeElement.id === "guide");
  check("the skip link is the stop before the screen and leads to the text", skip === "skip" && skipped,
    `the stop before the screen is "${skip}", then ${skipped ? "the text" : "not the text"}`);

  // The guide as plain text, with its sections as headings.
  const plain = fs.readFileSync(opt.plain, "latin1");
  const asText = await page.evaluate(() => Array.from(document.getElementById("text").children)
    .map((el) => el.textContent + (el.tagName === "H3" ? "\n" : "")).join(""));
  check("the guide as text below, the build's plain output", asText === plain,
    `${asText.length} characters, not the ${plain.length} of the plain output`);
  const headingRows = plain.split("\n").filter((l) => /^\/\*\*\*\* .* \*\*\*\*\/$/.test(l)).length;
  const tree = await page.accessibility.snapshot();
  const headings = [];
  (function walkTree(n) {
    if (n.role === "heading") headings.push(`h${n.level} ${n.name}`);
    (n.children || []).forEach(walkTree);
  })(tree);
  const sections = headings.filter((h) => h.startsWith("h3 "));
  check(`a heading for each of the guide's ${headingRows} sections, named without the stars`,
    sections.length === headingRows && sections.every((h) => !h.includes("*")),
    `${sections.length} headings: ${sections.slice(0, 3).join(", ")}`);
  console.log("-- what a screen reader is given, its headings:\n" + headings.join("\n"));

  // axe-core, on the page as it stands.
  const axe = fs.readFileSync(path.join(opt.modules, "axe-core", "axe.min.js"), "utf8");
  await page.evaluate(axe);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document);
    return { passes: result.passes.length, violations: result.violations.map((v) =>
      `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`) };
  });
  check(`axe-core: no violations (${found.passes} rules passed)`, found.violations.length === 0,
    found.violations.join("; "));

  // Zoom to 200 %: each CSS pixel two of the device's, the window half as many CSS pixels; the
  // screen must grow to twice its size on the device, as text does.
  const size = () => page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { w: r.width * devicePixelRatio, h: r.height * devicePixelRatio };
  });
  const at100 = await size();
  await page.setViewport({ width: 700, height: 500, deviceScaleFactor: 2 });
  const at200 = await waitFor(page, (w) => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return Math.abs(r.width * devicePixelRatio - 2 * w) < 4 && r.width * devicePixelRatio;
  }, at100.w) || (await size()).w;
  check(`zoom 200 %: the screen twice as large on the device (${at100.w.toFixed(0)} to ${Number(at200).toFixed(0)} px wide)`,
    Math.abs(at200 - 2 * at100.w) < 4, `${at200} device pixels wide`);
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });

  console.log("-- the first screen as read from the page:\n" + first);
  console.log("-- the last screen as read from the page:\n" + end);
  await page.close();
}

// A phone, 390x844 CSS pixels, touch only.
async function phone() {
  const page = await rec.open();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await page.goto(origin + "/", { waitUntil: "load" });
  let r = await waitScreen(page, frame(1), START_MS);
  check("a phone (390x844): the first screen", !r.why, r.why);
  if (r.why) return;
  const box = await page.evaluate(() => {
    const s = document.getElementById("screen").getBoundingClientRect();
    return { left: s.left, right: s.right, top: s.top, bottom: s.bottom, width: s.width, height: s.height,
      row: document.querySelector("#screen .row").getBoundingClientRect().height,
      font: parseFloat(getComputedStyle(document.getElementById("screen")).fontSize) };
  });
  check(`a phone: the whole 80x25 screen in view (${box.width.toFixed(0)}x${box.height.toFixed(0)} CSS px, ` +
    `the font ${box.font.toFixed(1)} px)`, box.left >= 0 && box.right <= 390 && box.bottom <= 844 &&
    box.width > 300, JSON.stringify(box));
  // TUMBLEDOC_WEB_SHOTS names a folder to keep the screenshots in, to be looked at.
  const shots = process.env.TUMBLEDOC_WEB_SHOTS;
  if (shots) await page.screenshot({ path: path.join(shots, "phone.png"), fullPage: false });

  // A swipe up by five and a half rows brings five rows in, as a scroll would.
  const client = await page.createCDPSession();
  const x = box.left + box.width / 2, y = box.top + box.height * 0.8;
  const touch = (type, ty) => client.send("Input.dispatchTouchEvent", {
    type, touchPoints: type === "touchEnd" ? [] : [{ x, y: ty }] });
  await touch("touchStart", y);
  for (let i = 1; i <= 11; i++) await touch("touchMove", y - (box.row * 5.5 * i) / 11);
  await touch("touchEnd");
  let top = 6;
  r = await waitScreen(page, frame(top), KEY_MS);
  check("a phone: a swipe up by 5.5 rows moves the guide 5 rows on", !r.why, r.why);
  for (const [label, key] of [["Down", "ArrowDown"], ["PageDown", "PageDown"], ["Up", "ArrowUp"],
    ["End", "End"], ["PageUp", "PageUp"], ["Home", "Home"]]) {
    await page.tap(`.buttons button[data-key="${key}"]`);
    top = step(top, key);
    r = await waitScreen(page, frame(top), KEY_MS);
    check(`a phone: the ${label} button shows top line ${top}`, !r.why, r.why);
  }
  await page.tap('.buttons button[data-key="Escape"]');
  r = await waitScreen(page, cleared(), KEY_MS);
  check("a phone: the Esc button ends the reader", !r.why, r.why);
  await page.tap("#again");
  r = await waitScreen(page, frame(1), KEY_MS);
  check("a phone: the button to start it again", !r.why, r.why);
  await page.close();
}

if (browser) {
  try {
    await desktop();
    await phone();
    check("no errors in the console", rec.errors.length === 0, rec.errors.join(" | "));
    check(`every request to ${origin} (${rec.requests.length})`, rec.foreign.length === 0,
      `also to ${rec.foreign.join(", ")}`);
    console.log("-- requests served:\n" + served.join("\n"));
  } catch (err) {
    fail("the run", err.stack || String(err));
  }
}
await close();
server.close();
finish();
