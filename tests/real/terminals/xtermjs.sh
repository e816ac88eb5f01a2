# shellcheck shell=bash disable=SC2154 # here, bin, cdir, pids and the checks are the harness's
# case xtermjs           xterm.js (the terminal of VS Code and most web terminals) headless in Node, as VS Code sets it up
# case xtermjs-rendered  xterm.js drawn in headless Chromium, real key presses, read from its pixels
# packages nodejs npm python3 imagemagick fonts-dejavu-core
# optional chromium
# @xterm/headless is the parser and buffer of xterm.js without a browser. xtermjs/headless.js
# runs it on a pty of xtermjs/pty_bridge.py, answering the terminal's queries as xterm.js does
# and typing the keys as xterm.js's keyboard code sends them; the screen, every cell's
# character and colours and the cursor, comes from its buffer. xtermjs/rendered.js puts
# @xterm/xterm in a page of Debian's Chromium, headless, with VS Code's dark theme, presses the
# keys on the page and takes screenshots of the terminal, read against the reference sheet
# painted in it before each session (glyphs.py), its glyphs without antialiasing; where
# Chromium is not installed, that case is skipped. The environment is the one VS Code's
# terminal gives a shell.
# shellcheck source=../lib/npm.sh
. "$here/lib/npm.sh"

vscode_env=(TERM=xterm-256color COLORTERM=truecolor TERM_PROGRAM=vscode)
term_colours=2
[ "$case" = xtermjs-rendered ] && term_colours=0

term_skip() {
  [ "$case" = xtermjs-rendered ] && [ ! -x /usr/bin/chromium ] &&
    echo "no Chromium (Debian's chromium): the page cannot be drawn"
}

term_start() {
  [ "$case" = xtermjs-rendered ] && { rendered_start "$@"; return; }
  xdir=$1
  npm_ready || return 1
  mkfifo "$1/keys" || return 1
  NODE_PATH=$npm_modules env "${vscode_env[@]}" node "$here/xtermjs/headless.js" "$1/xtermjs.screen" "$1/keys" \
    bash "$here/session.sh" "$1" "$bin" "$3" >"$1/xtermjs.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  # Opened for reading and writing: the open never waits for node, nor a key for its reader.
  exec {keys_fd}<>"$1/keys"
}
term_key() { echo "$1" >&"$keys_fd"; }
term_dump() { [ -s "$xdir/xtermjs.screen" ] && tail -n +2 "$xdir/xtermjs.screen" >"$1"; }
term_cursor() { head -1 "$xdir/xtermjs.screen" 2>/dev/null; }
term_stop() {
  exec {keys_fd}>&-
  end_process "$xpid"
}
term_checks() {
  check_value "TERM is xterm-256color" xterm-256color "$(cat "$dir/term")"
  [ "$case" = xtermjs-rendered ] && rendered_checks
}

if [ "$case" = xtermjs-rendered ]; then
  # shellcheck source=../lib/x11.sh
  . "$here/lib/x11.sh"
  # shellcheck source=../lib/glyph_sheet.sh
  . "$here/lib/glyph_sheet.sh"
  sheet_terminal
fi

rendered_start() {
  local up=$1/page.up
  xdir=$1
  npm_ready || return 1
  mkfifo "$1/keys" && exec {keys_fd}<>"$1/keys" || return 1
  NODE_PATH=$npm_modules FONTCONFIG_FILE="$x_fonts" env "${vscode_env[@]}" \
    node "$here/xtermjs/rendered.js" "$up" "$1/keys" "$1/chromium" \
    bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" \
    >"$1/xtermjs.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  wait_file "$up" 20000 && sheet_learn "$1"
}
# A screenshot of the page's terminal, as a binary PPM in $1.
sheet_shot() {
  local png=$xdir/shot.png
  rm -f "$png" "$png.done"
  echo "shot $png" >&"$keys_fd"
  wait_file "$png.done" 5000 && convert "$png" -depth 8 "ppm:$1"
}
# The colours glyphs.py learnt from the sheet are the theme's: black, white and its background.
rendered_checks() {
  check_value "the page draws the theme's black, white and background" \
    "[0, 0, 0] [229, 229, 229] [30, 30, 30]" \
    "$("$py" -c 'import json, sys; p = json.load(open(sys.argv[1]))["palette"]
print(p["0"], p["7"], p["d"])' "$sheet")"
}
