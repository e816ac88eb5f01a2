// The web pages measured in Debian's chromium beside a plain HTML page holding the same guide:
// the bytes each page loads (and gzipped), the time from navigation to its first readable
// screen, on this machine and over a throttled link (10 Mbit/s, 40 ms, the CPU 4x slower), and
// the CPU the browser spends over 10 s of doing nothing with the page open. bench/web runs it.
//
// node web.mjs --site DIR --plain PLAIN.txt --chromium PATH --modules DIR [--runs N] [--quick]
//              [--json]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import { parseArgs } from "node:util";

const { values: opt } = parseArgs({
  options: {
    site: { type: "string" }, plain: { type: "string" }, chromium: { type: "string" },
    modules: { type: "string" }, runs: { type: "string" }, quick: { type: "boolean" },
    json: { type: "boolean" },
  },
});
for (const k of ["site", "plain", "chromium", "modules"]) {
  if (!opt[k]) {
    console.error(`web.mjs: --${k} is needed`);
    process.exit(2);
  }
}
const RUNS = opt.quick ? 1 : Math.max(3, Number(opt.runs || 5));
const IDLE_MS = opt.quick ? 1000 : 10000;
// The targets: the reader's page at most 100 KB in all; its first screen at most twice the
// plain page's time, locally and throttled; under 1 % of a core while idle.
const TARGET_BYTES = 100000, TARGET_RATIO = 2, TARGET_IDLE = 0.01;
const THROTTLE = { latency: 40, bits: 10e6, cpu: 4 };
const DEADLINE_MS = 60000;
const TICKS_PER_S = 100; // the kernel's clock ticks in /proc's times (USER_HZ)

const escape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const TITLE = "Tamsel's Tone Tumble V2.2 Documentation";
const plainPage = Buffer.from(`<!doctype html>\n<html lang="en">\n<meta charset="utf-8">\n` +
  `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${escape(TITLE)}</title>\n` +
  `<pre>\n${escape(fs.readFileSync(opt.plain, "latin1"))}</pre>\n</html>\n`);

// ---- the server: the site, and the plain page beside it --------------------------------------

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".svg": "image/svg+xml" };
const site = path.resolve(opt.site);
let served = [];
// Each file read and compressed once, so that no run waits for the server.
const compressed = new Map();
const gzipped = (key, body) => {
  if (!compressed.has(key)) compressed.set(key, zlib.gzipSync(body, { level: 9 }));
  return compressed.get(key);
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  let body = null;
  if (url.pathname === "/plain.html") body = plainPage;
  else {
    let file = path.join(site, decodeURIComponent(url.pathname));
    if (url.pathname.endsWith("/")) file = path.join(file, "index.html");
    if (file.startsWith(site + path.sep)) {
      try {
        body = fs.readFileSync(file);
      } catch {
        body = null;
      }
    }
  }
  served.push({ path: url.pathname, body });
  const headers = {
    "Content-Type": TYPES[path.extname(url.pathname.endsWith("/") ? "index.html" : url.pathname)] ||
      "application/octet-stream",
    "Cache-Control": "no-store",
  };
  // Compressed as static hosts serve their files, every page alike.
  if (body && /\bgzip\b/.test(req.headers["accept-encoding"] || "")) {
    headers["Content-Encoding"] = "gzip";
    body = gzipped(url.pathname, body);
  }
  res.writeHead(body ? 200 : 404, headers);
  res.end(body || "");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- the browser -----------------------------------------------------------------------------

const puppeteer = createRequire(path.join(path.resolve(opt.modules), "index.js"))("puppeteer-core");
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tumbledoc-bench-web."));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: opt.chromium, headless: true, userDataDir: profile, args, pipe: true,
  defaultViewport: { width: 1400, height: 1000, deviceScaleFactor: 1 }, timeout: 60000,
});

// Marks in the page the moment its first screen is readable: once what shows it is there, the
// frame after it has been painted. The plain page: its text parsed; the reader's page: its
// screen's third row holding the guide's title heading; the DOS page: a frame drawn on its
// canvas with the reader's light grey title bar in its first pixel.
function markFirstScreen() {
  window.firstScreenMs = null;
  let seen = false;
  const painted = () => {
    if (seen) return;
    seen = true;
    requestAnimationFrame(() => setTimeout(() => {
      window.firstScreenMs = performance.now();
    }, 0));
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    const px = image.data;
    if (px[0] === 0xaa && px[1] === 0xaa && px[2] === 0xaa) painted();
  };
  new MutationObserver(() => {
    const row = document.querySelectorAll("#screen .row")[2];
    if (row && row.textContent.includes("TAMSEL'S TONE TUMBLE")) painted();
    const pre = document.querySelector("body > pre");
    if (pre && document.readyState !== "loading") painted();
  }).observe(document, { childList: true, subtree: true, characterData: true });
  document.addEventListener("DOMContentLoaded", () => {
    if (document.querySelector("body > pre")) painted();
  });
}

const PAGES = [
  { name: "plain HTML page of the guide", path: "/plain.html" },
  { name: "the reader's page (index.html)", path: "/" },
  { name: "the DOS page (dos.html)", path: "/dos.html" },
];

async function firstScreen(pagePath, throttled) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(markFirstScreen);
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  if (throttled) {
    const bytesPerS = THROTTLE.bits / 8;
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: THROTTLE.latency,
      downloadThroughput: bytesPerS, uploadThroughput: bytesPerS });
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: THROTTLE.cpu });
  }
  served = [];
  await page.goto(origin + pagePath, { waitUntil: "domcontentloaded" });
  const ms = await page.waitForFunction(() => window.firstScreenMs, { timeout: DEADLINE_MS, polling: 20 })
    .then((h) => h.jsonValue());
  return { page, cdp, ms };
}

// CPU seconds of every process of the browser (puppeteer starts it as the leader of a process
// group of its own), and of its renderers alone (the page's own work, its workers included),
// from /proc.
function browserCpu() {
  const group = browser.process().pid;
  let all = 0, renderers = 0;
  for (const pid of fs.readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    let stat, cmdline;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
      cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1");
    } catch {
      continue;
    }
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // After the name: state, ppid, pgrp, ..., utime (the 12th), stime (the 13th).
    if (Number(f[2]) !== group) continue;
    const ticks = Number(f[11]) + Number(f[12]);
    all += ticks;
    if (cmdline.includes("--type=renderer")) renderers += ticks;
  }
  return { all: all / TICKS_PER_S, renderers: renderers / TICKS_PER_S };
}

// The share of a core taken while the page sits idle, from 3 s after it was opened (what a page
// does once loaded, and the browser's own work on it after): by the page's renderer, its
// workers included (the figure judged: the page's own work), by its main thread's tasks alone,
// and by all the browser's processes, whose own housekeeping comes and goes by a few of the
// kernel's 10 ms ticks whatever the page.
const SETTLE_MS = 3000;
async function idle(page, ms) {
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const cdp = await page.createCDPSession();
  await cdp.send("Performance.enable");
  const tasks = async () => (await cdp.send("Performance.getMetrics")).metrics
    .find((m) => m.name === "TaskDuration").value;
  const c0 = browserCpu(), k0 = await tasks(), t0 = Date.now();
  await new Promise((r) => setTimeout(r, ms));
  const s = (Date.now() - t0) / 1000, c1 = browserCpu();
  return { page: (c1.renderers - c0.renderers) / s, main: ((await tasks()) - k0) / s,
    all: (c1.all - c0.all) / s };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = PAGES.map((p) => ({ ...p, local: [], throttled: [], files: [] }));
for (let run = 0; run < RUNS; run++) {
  for (const throttled of opt.quick ? [false] : [false, true]) {
    for (const r of results) {
      const { page, ms } = await firstScreen(r.path, throttled);
      (throttled ? r.throttled : r.local).push(ms);
      if (r.files.length === 0) {
        await new Promise((res) => setTimeout(res, 1000)); // what loads after the first screen
        r.files = served.filter((s) => s.body).map((s) => ({ path: s.path, bytes: s.body.length,
          gzipped: zlib.gzipSync(s.body, { level: 9 }).length }));
      }
      await page.close();
    }
  }
}

// Idle: each page alone in the browser, from its first screen on. The DOS page also after Esc
// (the PC paused once the reader has ended), and behind another tab.
for (const r of results) {
  const { page } = await firstScreen(r.path, false);
  r.idle = await idle(page, IDLE_MS);
  if (r.path === "/dos.html") {
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => /paused/.test(document.getElementById("note").textContent),
      { timeout: DEADLINE_MS, polling: 50 });
    r.idleEnded = await idle(page, IDLE_MS);
    await page.keyboard.type("tumbldoc");
    await page.keyboard.press("Enter");
    const other = await browser.newPage();
    await other.bringToFront();
    r.hidden = await page.evaluate(() => document.visibilityState);
    r.idleHidden = await idle(page, IDLE_MS);
    await other.close();
  }
  await page.close();
}

await browser.close();
fs.rmSync(profile, { recursive: true, force: true });
server.close();

// ---- the report ------------------------------------------------------------------------------

const [plain, reader, dos] = results;
for (const r of results) {
  r.bytes = r.files.reduce((s, f) => s + f.bytes, 0);
  r.gzipped = r.files.reduce((s, f) => s + f.gzipped, 0);
  r.localMs = median(r.local);
  r.throttledMs = r.throttled.length ? median(r.throttled) : null;
  r.localRatio = r.localMs / plain.localMs;
  r.throttledRatio = r.throttledMs === null ? null : r.throttledMs / plain.throttledMs;
}
const misses = [];
if (reader.bytes > TARGET_BYTES) misses.push(`the reader's page loads ${reader.bytes} bytes, above ${TARGET_BYTES}`);
if (!opt.quick) {
  if (reader.localRatio > TARGET_RATIO) misses.push(`its first screen locally ${reader.localRatio.toFixed(2)}x the plain page's`);
  if (reader.throttledRatio > TARGET_RATIO) misses.push(`its first screen throttled ${reader.throttledRatio.toFixed(2)}x the plain page's`);
  if (reader.idle.page > TARGET_IDLE) misses.push(`idle ${(reader.idle.page * 100).toFixed(2)} % of a core`);
}

if (opt.json) {
  console.log(JSON.stringify({ runs: RUNS, idle_ms: IDLE_MS, throttle: THROTTLE, pages: results.map((r) => ({
    name: r.name, path: r.path, files: r.files, bytes: r.bytes, gzipped: r.gzipped,
    first_screen_ms: { local: r.local, throttled: r.throttled, local_median: r.localMs,
      throttled_median: r.throttledMs, local_ratio: r.localRatio, throttled_ratio: r.throttledRatio },
    idle_core: r.idle.page, idle_core_main_thread: r.idle.main, idle_core_browser: r.idle.all,
    idle_core_after_esc: r.idleEnded,
    idle_core_hidden: r.idleHidden,
    hidden_state: r.hidden,
  })), misses }, null, 2));
} else {
  const pct = (v) => (v === undefined ? "" : `${(v.page * 100).toFixed(2)} % (main thread ` +
    `${(v.main * 100).toFixed(3)} %; browser ${(v.all * 100).toFixed(1)} %)`);
  const ms = (v, ratio) => (v === null ? "-" : `${v.toFixed(0)} ms (${ratio.toFixed(2)}x)`);
  const rows = [
    ["", plain.name, reader.name, dos.name],
    ["bytes loaded", ...results.map((r) => `${r.bytes} (${r.files.length} files)`)],
    ["gzipped", ...results.map((r) => String(r.gzipped))],
    [`first screen, local (median of ${RUNS})`, ...results.map((r) => ms(r.localMs, r.localRatio))],
    [`first screen, throttled`, ...results.map((r) => ms(r.throttledMs, r.throttledRatio))],
    [`idle over ${IDLE_MS / 1000} s: the page's CPU, of a core`, ...results.map((r) => pct(r.idle))],
    ["  after Esc (the DOS page's PC paused)", "", "", pct(dos.idleEnded)],
    [`  behind another tab (${dos.hidden})`, "", "", pct(dos.idleHidden)],
  ];
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  for (const r of rows) console.log(r.map((c, i) => c.padEnd(widths[i])).join("  ").trimEnd());
  console.log(`throttled: ${THROTTLE.bits / 1e6} Mbit/s, ${THROTTLE.latency} ms, the CPU ${THROTTLE.cpu}x slower`);
  for (const r of [reader, dos]) {
    console.log(`${r.name}: ` + r.files.map((f) => `${f.path} ${f.bytes} (${f.gzipped})`).join(", "));
  }
}
for (const m of misses) console.error(`bench/web: target missed: ${m}`);
process.exitCode = misses.length ? 3 : 0;
