// xterm.js as a VS Code user sees it: @xterm/xterm in Chromium's headless mode, driven by
// puppeteer-core over a pipe (no port), on a pty of pty_bridge.py. What the pty writes goes to
// term.write() in the page, in order; what xterm.js sends (onData, onBinary) goes back to the
// pty. The keys named on the command FIFO are pressed on the page's keyboard, as a user presses
// them; "shot FILE" writes a screenshot of the terminal's element to FILE (PNG), then "done"
// to FILE.done. Writes "up" to READY_FILE once the page has its terminal.
// Usage: node rendered.js READY_FILE KEYS_FIFO PROFILE_DIR COMMAND [ARGUMENT...]
//   (NODE_PATH: the modules; TUMBLEDOC_CHROMIUM: the browser)
'use strict';
const puppeteer = require('puppeteer-core');
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const key_fifo = require('./key_fifo');

const [readyFile, keysFifo, profileDir, ...command] = process.argv.slice(2);
const rows = 25, cols = 80;
// VS Code's dark theme's colours for the two the reader uses, the background and the cursor
// made apart from every cell's colours so that the screenshot tells the cursor.
const theme = {
  background: '#1e1e1e', foreground: '#cccccc', cursor: '#ff00ff', cursorAccent: '#000000',
  black: '#000000', white: '#e5e5e5',
};
const keyNames = {
  PgDn: 'PageDown', PgUp: 'PageUp', Home: 'Home', End: 'End', Up: 'ArrowUp', Down: 'ArrowDown',
  Esc: 'Escape',
};

async function main() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--user-data-dir=' + profileDir];
  if (process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  const browser = await puppeteer.launch({
    executablePath: process.env.TUMBLEDOC_CHROMIUM || '/usr/bin/chromium', pipe: true,
    headless: true, args, defaultViewport: { width: 1000, height: 700, deviceScaleFactor: 1 },
  });
  const page = await browser.newPage();
  const modules = process.env.NODE_PATH;
  await page.setContent('<!DOCTYPE html><html><body style="margin:0;background:#1e1e1e">' +
    '<div id="terminal" style="display:inline-block"></div></body></html>');
  await page.addStyleTag({ path: path.join(modules, '@xterm/xterm/css/xterm.css') });
  await page.addScriptTag({ path: path.join(modules, '@xterm/xterm/lib/xterm.js') });

  let bridge = null;
  await page.exposeFunction('toPty', (data, binary) => {
    if (bridge) bridge.stdin.write(binary ? Buffer.from(data, 'latin1') : data);
  });
  await page.evaluate((options) => {
    const term = new window.Terminal(options);
    term.open(document.getElementById('terminal'));
    term.onData((d) => window.toPty(d, false));
    term.onBinary((d) => window.toPty(d, true));
    term.focus();
    window.term = term;
  }, { cols, rows, theme, fontFamily: 'DejaVu Sans Mono', fontSize: 14, cursorBlink: false,
    cursorStyle: 'block', scrollback: 0 });
  const terminal = await page.$('#terminal .xterm-screen');
  bridge = spawn('/usr/bin/python3',
    [path.join(__dirname, 'pty_bridge.py'), String(rows), String(cols), ...command],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  bridge.stdin.on('error', () => {});

  // The pty's output, in order: one write in the page at a time.
  let writing = Promise.resolve();
  bridge.stdout.on('data', (data) => {
    const b64 = data.toString('base64');
    writing = writing.then(() => page.evaluate((s) => new Promise((done) => {
      window.term.write(Uint8Array.from(atob(s), (c) => c.charCodeAt(0)), done);
    }), b64));
  });
  const end = async () => {
    await browser.close().catch(() => {});
    process.exit(0);
  };
  bridge.on('exit', end);
  for (const sig of ['SIGTERM', 'SIGHUP']) process.on(sig, () => bridge.stdin.end());

  let commands = Promise.resolve();
  const run = async (line) => {
    const [what, arg] = line.split(' ');
    if (what === 'shot') {
      await writing;
      await terminal.screenshot({ path: arg, type: 'png' });
      fs.writeFileSync(arg + '.done', 'done\n');
    } else if (what === 'CtrlC') {
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyC');
      await page.keyboard.up('Control');
    } else {
      await page.keyboard.press(keyNames[what]);
    }
  };
  key_fifo.onKeyLines(keysFifo, (line) => {
    commands = commands.then(() => run(line)).catch((e) => console.error(e));
  });
  fs.writeFileSync(readyFile, 'up\n');
}
main().catch((e) => {
  console.error(e);
  process.exit(1);
});
