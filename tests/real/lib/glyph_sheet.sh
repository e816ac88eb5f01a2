# shellcheck shell=bash disable=SC2154 # cdir, here, py, expect_cursor and the waits are the harness's
# For a terminal with no dump of its own, its screen read from screenshots by glyphs.py, which
# first learns the terminal's cells from the reference sheet that paint_sheet.sh paints in it before
# the session (the terminal runs "paint_sheet.sh DIR session.sh ..."). The terminal's file defines
# sheet_shot FILE, a screenshot as a binary PPM.

# Waits for the sheet in DIR $1, learns it and lets the session go on.
sheet_learn() {
  sheet=$1/sheet.json
  wait_file "$1/sheet.ready" 20000 || return 1
  learnt() {
    sheet_shot "$cdir/shot.ppm" &&
      why=$("$py" "$here/pixels/glyphs.py" learn "$cdir/shot.ppm" "$sheet" 2>&1)
  }
  wait_for 10000 learnt || { echo "the sheet was not learnt: $why" >"$1/sheet.log"; return 1; }
  echo go >"$1/sheet.done"
}
# The cursor's cell on the first line of $cdir/read, the cells after it.
sheet_read() {
  sheet_shot "$cdir/shot.ppm" && "$py" "$here/pixels/glyphs.py" read "$cdir/shot.ppm" "$sheet" >"$cdir/read"
}
sheet_dump() { sheet_read && tail -n +2 "$cdir/read" >"$1"; }
sheet_cursor() { sheet_read && head -1 "$cdir/read"; }
# The colours of every cell of $1 but the cursor's ($2), which the terminal draws in its own.
sheet_colours() {
  local r=${2%,*} c=${2#*,}
  sheet_read || { echo "no screenshot of the window"; return 1; }
  awk -v r="$r" -v c="$c" 'NR == r { $0 = substr($0, 1, 80 + c) "A" substr($0, 82 + c) } 1' \
    "$1" >"$cdir/expect.colours"
  tail -n +2 "$cdir/read" | awk -v strict=2 -f "$here/cells/compare.awk" "$cdir/expect.colours" -
}
# The functions of a terminal read through the sheet: the screen, the cursor and the colours.
sheet_terminal() {
  term_dump() { sheet_dump "$1"; }
  term_cursor() { sheet_cursor; }
  term_pixels() { sheet_colours "$1" "$2"; }
}
# The same for a terminal whose cursor is a block in the cell's own colours, swapped, which no
# colour tells apart from a cell drawn so: the dump leaves out the colours of the cell where the
# screen expected has the cursor ($expect_cursor), and the cursor is not read.
sheet_terminal_plain_cursor() {
  sheet_terminal
  unset -f term_cursor
  term_dump() {
    local at=$expect_cursor
    sheet_dump "$cdir/sheet.cells" || return 1
    awk -v r="${at%,*}" -v c="${at#*,}" \
      'NR == r { $0 = substr($0, 1, 79 + 2 * c) "??" substr($0, 82 + 2 * c) } 1' \
      "$cdir/sheet.cells" >"$1"
  }
}
