# shellcheck shell=bash disable=SC2154 # cdir, here, py, pids and the waits are the harness's
# An X server of the case's own and keys typed into a window on it, for the X terminals.

display=
# Starts the case's Xvfb once; sets display.
start_x() {
  [ -n "$display" ] && return 0
  # -noreset: the server would otherwise reset when its last client leaves, between two
  # sessions, and refuse the next terminal meanwhile.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$cdir/display" \
    >"$cdir/xvfb.log" 2>&1 &
  pids+=($!)
  if ! wait_file "$cdir/display" 10000; then
    echo "Xvfb did not start: $(tail -n 3 "$cdir/xvfb.log")" >"$cdir/x.log"
    return 1
  fi
  display=:$(cat "$cdir/display")
}

# The window of process $1 in $window, with the pointer over it and the focus in it: with no
# window manager the keys go to the window under the pointer, and some terminals take keys only
# once they have been given the focus.
x_window() {
  window=
  found() {
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
    [ -n "$window" ]
  }
  wait_for 20000 found "$1" || return 1
  DISPLAY=$display xdotool mousemove --window "$window" 40 40 windowfocus "$window"
}

# Starts the X terminal "$2..." on the case's server, its output in the log $1, and waits for its
# window; its process id in xpid.
x_start() {
  local log=$1
  shift
  start_x || return 1
  DISPLAY=$display "$@" >"$log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  x_window "$xpid"
}

declare -A x_keys=([PgDn]=Next [PgUp]=Prior [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=ctrl+c)
# Types key $1 into the focused window, as the keyboard would (many terminals ignore events
# sent to a window with --window).
x_key() { DISPLAY=$display xdotool key "${x_keys[$1]}"; }

# A screenshot of $window as a binary PPM in $1.
x_shot() { DISPLAY=$display import -window "$window" -depth 8 "ppm:$1" 2>/dev/null; }

# Checks a screenshot of $window against the screen expected, as pixels.py does: $1 the expected
# screen, $2 the terminal's inner border, $3 its own background, $4 the cursor's cell, $5 its
# size in cells.
x_pixels() {
  x_shot "$cdir/shot.ppm" || { echo "no screenshot of the window"; return 1; }
  "$py" "$here/pixels.py" "$cdir/shot.ppm" "$@" 2>&1
}

# The themes of the X terminals' cases, by the end of the case's name: a dark one and white.
x_theme() {
  case $1 in
  *-dark) bg='#1d2733' fg='#d0d0d0' ;;
  *-white) bg='#ffffff' fg='#000000' ;;
  esac
}

# For a terminal with no dump of its own, its screen read from screenshots by glyphs.py, which
# first learns the terminal's cells from the reference sheet that sheet.sh paints in it before
# the session (the terminal runs "sheet.sh DIR session.sh ..."). x_sheet_learn DIR waits for
# the sheet, learns it and lets the session go on.
x_sheet_learn() {
  sheet=$1/sheet.json
  wait_file "$1/sheet.ready" 20000 || return 1
  learnt() {
    x_shot "$cdir/shot.ppm" &&
      why=$("$py" "$here/glyphs.py" learn "$cdir/shot.ppm" "$sheet" 2>&1)
  }
  wait_for 10000 learnt || { echo "the sheet was not learnt: $why" >"$1/sheet.log"; return 1; }
  echo go >"$1/sheet.done"
}
# The cursor's cell on the first line of $cdir/read, the cells after it.
x_sheet_read() {
  x_shot "$cdir/shot.ppm" && "$py" "$here/glyphs.py" read "$cdir/shot.ppm" "$sheet" >"$cdir/read"
}
x_sheet_dump() { x_sheet_read && tail -n +2 "$cdir/read" >"$1"; }
x_sheet_cursor() { x_sheet_read && head -1 "$cdir/read"; }
# The colours of every cell of $1 but the cursor's ($2), which the terminal draws in its own.
x_sheet_colours() {
  local r=${2%,*} c=${2#*,}
  x_sheet_read || { echo "no screenshot of the window"; return 1; }
  awk -v r="$r" -v c="$c" 'NR == r { $0 = substr($0, 1, 80 + c) "A" substr($0, 82 + c) } 1' \
    "$1" >"$cdir/expect.colours"
  tail -n +2 "$cdir/read" | awk -v strict=2 -f "$here/compare.awk" "$cdir/expect.colours" -
}
# The functions of a terminal read through the sheet: keys through X, the screen, the cursor
# and the colours from screenshots.
x_sheet_terminal() {
  term_key() { x_key "$1"; }
  term_dump() { x_sheet_dump "$1"; }
  term_cursor() { x_sheet_cursor; }
  term_pixels() { x_sheet_colours "$1" "$2"; }
}
