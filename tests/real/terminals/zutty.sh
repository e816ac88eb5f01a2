# shellcheck shell=bash disable=SC2154 # here, bin, cdir and the checks are the harness's
# case zutty  Zutty, a terminal drawn by OpenGL compute shaders (Mesa's software renderer), read from its pixels
# packages zutty xvfb xdotool imagemagick libgl1-mesa-dri xfonts-base python3
# Zutty at 80x25 with its own default font, the bitmap 9x18 (it antialiases a scalable one, and
# a thin glyph's edge then has no colour of the palette), its cursor magenta so that glyphs.py
# tells it apart. It draws text in the terminal's default colours in its own white (#fff), not
# the palette's light grey: the reader's cells have palette colours, the shell's do not. Its
# screen is read from screenshots against the reference sheet painted before each session.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

term_start() {
  x_start "$1/zutty.log" env LIBGL_ALWAYS_SOFTWARE=1 zutty -geometry "$2" -font 9x18 \
    -fontpath /usr/share/fonts/X11/misc -cr '#ff00ff' -quiet -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" &&
    sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is xterm-256color" xterm-256color "$(cat "$dir/term")"; }
