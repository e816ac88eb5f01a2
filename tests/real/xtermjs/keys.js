// What xterm.js's keyboard code sends for the keys the cases type (its evaluateKeyboardEvent):
// the cursor keys, Home and End in their application form while the terminal asks for it.
'use strict';
const normal = {
  PgDn: '\x1b[6~', PgUp: '\x1b[5~', Home: '\x1b[H', End: '\x1b[F',
  Up: '\x1b[A', Down: '\x1b[B', Esc: '\x1b', CtrlC: '\x03',
};
const application = { ...normal, Home: '\x1bOH', End: '\x1bOF', Up: '\x1bOA', Down: '\x1bOB' };

function sequence(name, applicationCursor) {
  const seq = (applicationCursor ? application : normal)[name];
  if (seq === undefined) throw new Error('no key ' + name);
  return seq;
}
module.exports = { sequence };
