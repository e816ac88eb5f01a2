# A terminal's screen dump as cells: reads text with SGR sequences (tmux capture-pane -e, xterm's
# print with printAttributes 2, kitty's get-text --ansi) or plain text (GNU screen's hardcopy),
# writes 25 rows of "80 characters|80 colour pairs". A pair is foreground then background: d for
# the terminal's default, 0-9 and a-f for palette colours 0 to 15, x for any other colour, and
# ?? for a cell the dump left out (xterm and tmux drop blanks at the end of a row that were
# erased rather than written). With colours=0 every pair is ??. With mono=1, for a terminal with
# no colours but its light text on dark (a VT220), the default foreground is 7 (light grey) and
# the default background 0 (black), so that reverse video is black on light grey.
function code(n, default_colour) {
  if (n < 0) return mono ? default_colour : "d"
  if (n < 10) return n ""
  if (n < 16) return substr("abcdef", n - 9, 1)
  return "x"
}

function sgr(s,   p, k, i, v, c) {
  if (s == "") s = "0"
  gsub(":", ";", s)
  k = split(s, p, ";")
  for (i = 1; i <= k; i++) {
    v = p[i] + 0
    if (v == 0) { fg = -1; bg = -1; rev = 0 }
    else if (v == 7) rev = 1
    else if (v == 27) rev = 0
    else if (v >= 30 && v <= 37) fg = v - 30
    else if (v == 39) fg = -1
    else if (v >= 40 && v <= 47) bg = v - 40
    else if (v == 49) bg = -1
    else if (v >= 90 && v <= 97) fg = v - 82
    else if (v >= 100 && v <= 107) bg = v - 92
    else if (v == 38 || v == 48) {
      if (p[i + 1] == 5) { c = p[i + 2] + 0; i += 2 } else { c = 99; i += 4 }
      if (v == 38) fg = c; else bg = c
    }
  }
}

BEGIN { fg = -1; bg = -1; rev = 0; rows = 0 }

rows < 25 {
  line = $0
  sub(/\r$/, "", line)
  text = ""; attr = ""; n = 0
  while (line != "" && n < 80) {
    c = substr(line, 1, 1)
    if (c == "\033") {
      if (match(line, /^\033\[[0-9;:?]*[@-~]/)) {
        if (substr(line, RLENGTH, 1) == "m") sgr(substr(line, 3, RLENGTH - 3))
        line = substr(line, RLENGTH + 1)
      } else if (match(line, /^\033[ -\/]*[0-~]/)) {
        line = substr(line, RLENGTH + 1)  # such as xterm's DECSWL (ESC # 5) before each row
      } else {
        line = substr(line, 2)
      }
      continue
    }
    text = text c
    attr = attr (colours == "0" ? "??" : rev ? code(bg, 0) code(fg, 7) : code(fg, 7) code(bg, 0))
    n++
    line = substr(line, 2)
  }
  for (; n < 80; n++) { text = text " "; attr = attr "??" }
  print text "|" attr
  rows++
}

END {
  for (; rows < 25; rows++) {
    s = ""; a = ""
    for (n = 0; n < 80; n++) { s = s " "; a = a "??" }
    print s "|" a
  }
}
