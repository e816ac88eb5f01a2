# shellcheck shell=bash disable=SC2154 # cdir, here, py, pids, shot_limit_ms and the waits are the harness's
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

# A screenshot of $window as a binary PPM in $1. import can hang on a busy machine (seen with
# Alacritty once in a few hundred shots): it is ended after shot_limit_ms and the caller's wait
# takes another; no earlier shot is left in $1 meanwhile.
x_shot() {
  rm -f "$1"
  DISPLAY=$display timeout "$((shot_limit_ms / 1000))" import -window "$window" -depth 8 \
    "ppm:$1.part" 2>/dev/null && mv "$1.part" "$1"
}

# Checks a screenshot of $window against the screen expected, as pixels.py does: $1 the expected
# screen, $2 the terminal's inner border, $3 its own background, $4 the cursor's cell, $5 its
# size in cells.
x_pixels() {
  x_shot "$cdir/shot.ppm" || { echo "no screenshot of the window"; return 1; }
  "$py" "$here/pixels/pixels.py" "$cdir/shot.ppm" "$@" 2>&1
}

# The themes of the X terminals' cases, by the end of the case's name: a dark one and white.
x_theme() {
  case $1 in
  *-dark) bg='#1d2733' fg='#d0d0d0' ;;
  *-white) bg='#ffffff' fg='#000000' ;;
  esac
}

# A fontconfig file in $x_fonts that draws glyphs without antialiasing, in the cells' two
# colours only, for the terminals that take their fonts through fontconfig (FONTCONFIG_FILE).
x_fonts="$cdir/fonts.conf"
cat >"$x_fonts" <<'CONFIG'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font"><edit name="antialias" mode="assign"><bool>false</bool></edit></match>
</fontconfig>
CONFIG
