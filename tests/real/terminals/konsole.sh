# shellcheck shell=bash disable=SC2154 # here, bin, cdir and the checks are the harness's
# case konsole  Konsole, KDE's terminal, read from its pixels
# packages konsole xvfb xdotool imagemagick fonts-dejavu-core python3
# Konsole with a profile given on its command line: 80x25 cells, DejaVu Sans Mono without
# antialiasing, no scroll bar, the cursor magenta and steady so that glyphs.py tells it apart.
# Its screen is read from screenshots against the reference sheet painted before each session.
# Its settings and state go to a home of the case's own.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

konsole_env=(HOME="$cdir/home" XDG_CONFIG_HOME="$cdir/home/config" XDG_DATA_HOME="$cdir/home/data"
  XDG_CACHE_HOME="$cdir/home/cache" XDG_RUNTIME_DIR="$cdir/home/run" QT_QPA_PLATFORM=xcb)
mkdir -m 700 "$cdir/home" && mkdir -m 700 "$cdir/home/run"

term_start() {
  x_start "$1/konsole.log" env "${konsole_env[@]}" konsole --nofork --hide-menubar --hide-tabbar \
    --notransparency -p TerminalColumns=80 -p TerminalRows=25 -p 'Font=DejaVu Sans Mono,10' \
    -p AntiAliasFonts=false -p ScrollBarPosition=2 -p BlinkingCursorEnabled=false \
    -p UseCustomCursorColor=true -p 'CustomCursorColor=#ff00ff' -p TerminalMargin=1 \
    -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" &&
    sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is xterm-256color" xterm-256color "$(cat "$dir/term")"; }
