# Compares a screen in cells (sgr_cells.awk) with the one expected: both files have 25 rows; an
# expected row is "80 characters|80 classes". Classes: B a bar cell (black on light grey; a
# blank needs only the light grey, as mosh erases it without the black), T a text-area cell
# (light grey on black; a blank needs only the black), M the left margin and C a cleared cell
# (black), A anything.
# How much a colour the dump did not give (?) passes, by what the terminal's dump gives:
# strict=0 (text only) always; strict=1 (a dump that leaves out erased blanks at the end of a
# row, as tmux and xterm do) except in a bar cell or a printed character; strict=2 (every cell)
# never, but in A; strict=3 (every cell as the PC's attribute byte, the Linux console's) never,
# and every blank holds its class's foreground too: black in a bar, light grey elsewhere.
# Prints the first difference and exits 1, or exits 0.
function fail(msg) { print msg; bad = 1; exit 1 }

NR == FNR { want[FNR] = $0; next }

{
  r = FNR
  if (r > 25) next
  wtext = substr(want[r], 1, 80); cls = substr(want[r], 82, 80)
  text = substr($0, 1, 80); attrs = substr($0, 82, 160)
  if (text != wtext) {
    t = text; sub(/ +$/, "", t); w = wtext; sub(/ +$/, "", w)
    fail("row " r " is \"" t "\", not \"" w "\"")
  }
  for (c = 1; c <= 80; c++) {
    k = substr(cls, c, 1); f = substr(attrs, 2 * c - 1, 1); b = substr(attrs, 2 * c, 1)
    ch = substr(wtext, c, 1)
    ok = 1
    if (k == "B") ok = (ch == " " || f == "0" || f == "?") && (b == "7" || b == "?") &&
                       !(strict >= 1 && b == "?")
    else if (k == "T") ok = (b == "0" || b == "?") && (ch == " " || f == "7" || f == "?") &&
                            !(strict >= 1 && ch != " " && f b == "??")
    else if (k == "M" || k == "C") ok = b == "0" || b == "?"
    if (strict >= 2 && k != "A" && b == "?") ok = 0
    if (strict >= 3 && k != "A") ok = ok && f b == (k == "B" ? "07" : "70")
    if (!ok) fail("row " r " column " c ": colours " f b " (foreground, background) for a " \
                  (k == "B" ? "bar" : k == "T" ? "text" : k == "M" ? "margin" : "cleared") " cell")
  }
}

END { if (!bad && FNR < 25) { print "the screen has " FNR " rows"; exit 1 } }
