// The names of the keys to type, one a line, as run.sh writes them into the case's FIFO.
'use strict';

const fs = require('fs');
const net = require('net');

// Calls `onLine` with each whole line that comes. Opened for reading and writing, the FIFO never
// reaches its end between two writers; it is read as a pipe of the event loop (a file stream's
// blocking read would hold the exit up).
function onKeyLines(fifoPath, onLine) {
  const fifo = new net.Socket({ fd: fs.openSync(fifoPath, 'r+'), readable: true, writable: false });
  fifo.setEncoding('utf8');
  let pending = '';
  fifo.on('data', (chunk) => {
    pending += chunk;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      onLine(line);
    }
  });
  return fifo;
}

module.exports = { onKeyLines };
