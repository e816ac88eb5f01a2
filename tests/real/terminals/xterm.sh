# shellcheck shell=bash disable=SC2154 # case, here, bin and the checks are the harness's
# case xterm-dark   xterm on a themed dark background, read back as text and as pixels
# case xterm-white  xterm on white
# packages xterm xvfb xdotool imagemagick
# xterm prints its screen with the colours as SGR to a file on F12 (the key never reaches the
# reader); its pixels come from the X server. It draws with the server's built-in bitmap font
# "fixed": an antialiased font's grey edges, and glyphs such as "(" reaching into the cell below,
# would make a blank cell's pixels depend on the fonts installed.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"

term_colours=1
term_larger=90x30
border=2
x_theme "$case"

term_start() {
  xdir=$1 xsize=$2
  mkdir -p "$1/print"
  x_start "$1/xterm.log" xterm -geometry "$2+0+0" -b "$border" -fn fixed -bg "$bg" -fg "$fg" \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print-immediate()' \
    -xrm "XTerm*printFileImmediate: $1/print/screen" -xrm 'XTerm*printModeImmediate: 2' \
    -xrm 'XTerm*printOptsImmediate: 1' -e bash "$here/session.sh" "$1" "$bin" "$3"
}
term_key() { x_key "$1"; }
term_dump() {
  local f
  rm -f "$xdir"/print/*
  DISPLAY=$display xdotool key F12
  printed() {
    f=$(find "$xdir/print" -type f | head -1)
    [ -n "$f" ] && [ "$(wc -l <"$f")" -ge 25 ]
  }
  wait_for 3000 printed || return 1
  awk -f "$here/cells/sgr_cells.awk" "$f" >"$1"
}
term_pixels() { x_pixels "$1" "$border" "$bg" "$2" "$xsize"; }
term_stop() { end_process "$xpid"; }
