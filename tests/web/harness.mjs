// What both pages' browser tests share: the checks' tally, the screens the reader must show
// (from the guide and the facts the unit tests use), a server of the test's own on 127.0.0.1,
// Debian's chromium driven by puppeteer-core, and pages that record every request and console
// error (a request to another origin is stopped before it leaves, and fails the test).
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

// ---- the tally -------------------------------------------------------------------------------

export const tally = { passed: 0, failed: 0 };
export function pass(name) {
  tally.passed++;
  console.log(`ok    web: ${name}`);
}
export function fail(name, why) {
  tally.failed++;
  console.log(`FAIL  web: ${name}: ${why}`);
}
export function check(name, ok, why) {
  if (ok) pass(name);
  else fail(name, why);
}
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the screens expected --------------------------------------------------------------------

export const COLS = 80, ROWS = 25;
// Colours as the PC's attribute: foreground then background, a hex digit each.
export const BAR = "07", TEXT = "70";

export function guideScreens(guidePath, factsPath) {
  const factsText = fs.readFileSync(factsPath, "utf8");
  const factNumber = (n) => Number(new RegExp(` ${n} = (\\d+);`).exec(factsText)[1]);
  const factText = (n) => new RegExp(` ${n}\\[\\] = "(.*)";`).exec(factsText)[1];
  const lastTop = factNumber("kLastTop"), pageRows = factNumber("kPageRows");
  const margin = " ".repeat(factNumber("kTextColumn") - 1);
  const title = factText("kTitle"), status = factText("kStatus");
  const doc = fs.readFileSync(guidePath, "latin1").split("\n");
  const pad = (s) => s.padEnd(COLS).slice(0, COLS);
  // The bars' last cell is never written; the clear left it in the normal attribute.
  const barAttrs = BAR.repeat(COLS - 1) + TEXT;

  function frame(top) {
    const rows = [{ text: pad(title), attrs: barAttrs }];
    for (let y = 0; y < pageRows; y++) {
      rows.push({ text: pad(margin + doc[top + y]), attrs: TEXT.repeat(COLS) });
    }
    rows.push({ text: pad(status), attrs: barAttrs });
    return { rows, cursor: [ROWS, 1] };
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
  return { frame, step, pad, title, status, lastTop, pageRows };
}

// Down at the last screen and Up at the first must not move, PageDown a row short of the last
// screen and PageUp a row below the first stop there: the key after shows it.
export const walk = ["PageDown", "PageDown", "ArrowUp", "ArrowDown", "End", "ArrowDown",
  "ArrowUp", "PageDown", "ArrowUp", "PageUp", "Home", "ArrowUp", "ArrowDown", "PageUp"];

// The first difference between a screen read and the one expected, or "".
export function differs(got, want) {
  for (let r = 0; r < ROWS; r++) {
    const g = got.rows[r], w = want.rows[r];
    if (!g) return `row ${r + 1} is missing`;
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

export const show = (screen) => screen.rows.map((r) => r.text.trimEnd()).join("\n");

// ---- the server and the browser --------------------------------------------------------------

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8" };

// Serves `site`; `override(pathname)` may give a body of its own for a path. Each request is
// noted in `served`.
export async function serve(site, override = () => null) {
  site = path.resolve(site);
  const served = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let file = path.join(site, decodeURIComponent(url.pathname));
    if (file.endsWith("/")) file += "index.html";
    let body = null;
    if (!file.startsWith(site + path.sep)) body = null;
    else body = override(url.pathname);
    if (body === null && file.startsWith(site + path.sep)) {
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
  return { server, served, origin: `http://127.0.0.1:${server.address().port}` };
}

// puppeteer-core from the cache folder scripts/web-modules.sh fills, outside the source tree.
export function modulesRequire(modules) {
  return createRequire(path.join(path.resolve(modules), "index.js"));
}

// Chromium headless, its profile a new folder that close() removes. Its process id goes to
// `pidFile` when named, so that tests/web/run.sh ends it even when this process is killed.
export async function launch(modules, chromium, pidFile) {
  const puppeteer = modulesRequire(modules)("puppeteer-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tumbledoc-web."));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  // Chromium's sandbox refuses to run as root; users are not root, and keep it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  let browser = null;
  try {
    // Over a pipe, so that chromium also ends by itself when this process goes.
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true, userDataDir: profile, args, pipe: true,
      defaultViewport: { width: 1400, height: 1000, deviceScaleFactor: 1 }, timeout: 60000,
    });
    if (pidFile) fs.writeFileSync(pidFile, `${browser.process().pid}\n`);
    pass(`chromium starts (${await browser.version()})`);
  } catch (err) {
    fail("chromium starts", `${chromium} did not start: ${err.message.split("\n")[0]}`);
  }
  return {
    browser,
    async close() {
      if (browser) await browser.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Every request a page or its workers make, and every console error, from the pages `open`
// makes; `origin` is the one they may ask.
export function recorder(browser, origin) {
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
  async function open() {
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
  return { requests, foreign, errors, open };
}

// The page's Content Security Policy: this origin only, nothing inline, nothing evaluated.
export function policyFaults(csp) {
  const parts = csp.split(";").map((s) => s.trim());
  if (!parts.includes("default-src 'self'")) return "no default-src 'self'";
  const bad = /https?:|\*|'unsafe-eval'|'unsafe-inline'/.exec(csp);
  return bad ? `it allows ${bad[0]}` : "";
}

export function finish() {
  console.log(`${tally.passed} passed, ${tally.failed} failed`);
  process.exitCode = tally.failed ? 1 : 0;
}
