# xterm's SVG screen dump (its dump-svg action) as cells in the form cells.awk writes: the text
# is left blank and only the background is given, from the colour of every cell's rectangle,
# because the SVG names colours by value: 0 for black, 7 for xterm's light grey (229,229,229),
# w for white, x for anything else. Unlike the print actions it covers every cell of the row.
function colour(f) {
  if (f ~ /rgb\(0\.00%, 0\.00%, 0\.00%\)/) return "0"
  if (f ~ /rgb\(89\.80%, 89\.80%, 89\.80%\)/) return "7"
  if (f ~ /rgb\(100\.00%, 100\.00%, 100\.00%\)/) return "w"
  return "x"
}

function attr_of(s, name,   m) {
  if (!match(s, name "='[^']*'")) return ""
  m = substr(s, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
  return m
}

BEGIN { row = -1; border = -1 }

/viewBox=/ { split(attr_of($0, "viewBox"), vb, " "); width = vb[3] }

/<!-- Row [0-9]+ -->/ { match($0, /[0-9]+/); row = substr($0, RSTART, RLENGTH) + 0 }

row >= 0 && row < 25 && /<rect / {
  x = attr_of($0, "x") + 0; w = attr_of($0, "width") + 0
  if (border < 0) { border = x; cw = (width - 2 * border) / 80 }
  from = int((x - border) / cw + 0.5); to = int((x - border + w) / cw + 0.5)
  for (c = from; c < to && c < 80; c++) bgs[row, c] = colour($0)
}

END {
  for (r = 0; r < 25; r++) {
    s = ""; a = ""
    for (c = 0; c < 80; c++) { s = s " "; a = a "?" ((r, c) in bgs ? bgs[r, c] : "?") }
    print s "|" a
  }
}
