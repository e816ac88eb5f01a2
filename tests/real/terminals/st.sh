# shellcheck shell=bash disable=SC2154 # here, bin and the checks are the harness's
# case st  st, the suckless terminal, read from its pixels
# packages stterm xvfb xdotool imagemagick fonts-dejavu-core python3
# st with its own TERM (st-256color); it has no dump, so its screen is read from screenshots
# against the reference sheet painted in it before each session (glyphs.py).
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

term_start() {
  x_start "$1/st.log" st -g "$2+0+0" -f 'DejaVu Sans Mono:pixelsize=14:antialias=false' \
    -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" && sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is st-256color" st-256color "$(cat "$dir/term")"; }
