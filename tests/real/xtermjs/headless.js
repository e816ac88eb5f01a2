// xterm.js without a browser: @xterm/headless, the parser and buffer of xterm.js, on a pty of
// pty_bridge.py. It answers the terminal's queries as xterm.js does (onData and onBinary go
// back to the pty), types the keys named on the command FIFO with term.input() as xterm.js's
// keyboard code sends them, and after each write it has parsed writes the screen to a file:
// the cursor as "row,column", then 25 rows of "80 characters|80 colour pairs" as
// cells/sgr_cells.awk writes them.
// Usage: node headless.js SCREEN_FILE KEYS_FIFO COMMAND [ARGUMENT...]   (NODE_PATH: the modules)
'use strict';
const { Terminal } = require('@xterm/headless');
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const keys = require('./keys');
const key_fifo = require('./key_fifo');
const screen_cells = require('./screen_cells');

const [screenFile, keysFifo, ...command] = process.argv.slice(2);
const rows = 25, cols = 80;
const term = new Terminal({ cols, rows, allowProposedApi: true });
const bridge = spawn('/usr/bin/python3',
  [path.join(__dirname, 'pty_bridge.py'), String(rows), String(cols), ...command],
  { stdio: ['pipe', 'pipe', 'inherit'] });
bridge.on('exit', () => process.exit(0));
bridge.stdin.on('error', () => {});

let dumpDue = false;
function dump() {
  dumpDue = false;
  fs.writeFileSync(screenFile + '.part', screen_cells.screen(term));
  fs.renameSync(screenFile + '.part', screenFile);
}
bridge.stdout.on('data', (data) => term.write(data, () => {
  if (!dumpDue) {
    dumpDue = true;
    setImmediate(dump);
  }
}));
term.onData((data) => bridge.stdin.write(data));
term.onBinary((data) => bridge.stdin.write(Buffer.from(data, 'latin1')));

key_fifo.onKeyLines(keysFifo, (name) =>
  term.input(keys.sequence(name, term.modes.applicationCursorKeysMode), true));
for (const sig of ['SIGTERM', 'SIGHUP']) process.on(sig, () => { bridge.stdin.end(); });
