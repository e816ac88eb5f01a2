// The screen of an xterm.js terminal (its buffer API, the same in @xterm/headless and
// @xterm/xterm) as the cases read it: the cursor as "row,column", then each of the top 25 rows
// as 80 characters, "|", and 80 colour pairs, foreground then background: d the terminal's
// default, 0-9 and a-f the palette's first 16, x any other; reverse video swaps the two.
'use strict';
function colour(mode, value) {
  if (mode === 'default') return 'd';
  if (mode === 'palette' && value < 16) return value.toString(16);
  return 'x';
}

function screen(term) {
  const buf = term.buffer.active;
  const cell = buf.getNullCell();
  const out = [(buf.cursorY + 1) + ',' + (buf.cursorX + 1)];
  for (let y = 0; y < 25; y++) {
    const line = buf.getLine(buf.viewportY + y);
    let text = '', pairs = '';
    for (let x = 0; x < 80; x++) {
      if (!line || !line.getCell(x, cell)) {
        text += ' ';
        pairs += 'dd';
        continue;
      }
      text += cell.getChars() || ' ';
      const fg = colour(cell.isFgDefault() ? 'default' : cell.isFgPalette() ? 'palette' : 'rgb',
        cell.getFgColor());
      const bg = colour(cell.isBgDefault() ? 'default' : cell.isBgPalette() ? 'palette' : 'rgb',
        cell.getBgColor());
      pairs += cell.isInverse() ? bg + fg : fg + bg;
    }
    out.push(text + '|' + pairs);
  }
  return out.join('\n') + '\n';
}
module.exports = { screen };
