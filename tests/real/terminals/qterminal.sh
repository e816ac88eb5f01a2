# shellcheck shell=bash disable=SC2154 # here, cdir, dir and the checks are the harness's
# case qterminal  QTerminal, LXQt's terminal (QTermWidget), read from its pixels
# packages qterminal xvfb xdotool imagemagick fonts-dejavu-core python3
# QTerminal takes its window's size in pixels only (a profile's fixedSize), so the case first
# runs it once in a larger window to learn its cells from the reference sheet, and from them
# works out the window that holds exactly 80x25: the cells, the same space on the right and
# below as on the left and above, and half a cell more, which the terminal leaves unused. The
# session checks that its pty is 80x25 before the reader starts. DejaVu Sans Mono without
# antialiasing; the screen is
# read from screenshots against the sheet painted before each session. Its cursor is a block in
# the cell's own colours, swapped: that cell's colours are left out. Its settings go to a home
# of the case's own.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"
# shellcheck source=../lib/hosted.sh
. "$here/lib/hosted.sh"

mkdir -p "$cdir/home/.config" && mkdir -m 700 "$cdir/home/run"
qt_env=(HOME="$cdir/home" XDG_CONFIG_HOME="$cdir/home/.config" XDG_RUNTIME_DIR="$cdir/home/run"
  FONTCONFIG_FILE="$x_fonts")
qt_window=

# The profile "real" for a window of $1 pixels (WIDTHxHEIGHT).
qt_profile() {
  cat >"$cdir/home/.config/real.conf" <<CONFIG
[General]
fontFamily=DejaVu Sans Mono
fontSize=10
HideTabBarWithOneTab=true
MenuVisible=false
ScrollbarPosition=0
TerminalMargin=0
AskOnExit=false
SaveSizeOnExit=false
SavePosOnExit=false
BorderlessWindow=true

[MainWindow]
size=@Size(${1%x*} ${1#*x})
fixedSize=@Size(${1%x*} ${1#*x})
CONFIG
}

# QTerminal in a window of $2 pixels, the sheet then DIR $1's session in it.
qt_start() {
  qt_profile "$2"
  x_start "$1/qterminal.log" env "${qt_env[@]}" qterminal -p real \
    -e "bash $here/pixels/paint_sheet.sh $1 $1/session" && sheet_learn "$1"
}

# The window for 80x25 cells, from the cells of a first run in a window of 960x600.
qt_measure() {
  local m=$cdir/measure g
  [ -n "$qt_window" ] && return 0
  mkdir -p "$m"
  printf '#!/bin/sh\nexec sleep 300\n' >"$m/session" && chmod +x "$m/session"
  qt_start "$m" 960x600 || return 1
  g=$("$py" -c 'import json, sys; g = json.load(open(sys.argv[1]))["grid"]
print(2 * g["x"] + 80 * g["w"] + g["w"] // 2, 2 * g["y"] + 25 * g["h"] + g["h"] // 2)' "$m/sheet.json")
  end_process "$xpid"
  qt_window=${g/ /x}
}

term_start() {
  qt_measure || return 1
  hosted_session "$1" "$3"
  qt_start "$1" "$qt_window"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal_plain_cursor
term_stop() { end_process "$xpid"; }
term_checks() {
  check_value "TERM is xterm-256color" xterm-256color "$(cat "$dir/term")"
}
