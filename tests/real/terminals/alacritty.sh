# shellcheck shell=bash disable=SC2154 # here, bin, cdir and the checks are the harness's
# case alacritty  Alacritty on software OpenGL, read from its pixels
# packages alacritty xvfb xdotool imagemagick libgl1-mesa-dri fonts-dejavu-core python3
# Alacritty draws through OpenGL, here Mesa's software renderer; it has no dump, so its screen
# is read from screenshots against the reference sheet painted in it before each session
# (glyphs.py). Its cursor gets a colour of its own, magenta, so that it is told apart from the
# cells, and fontconfig draws its glyphs without antialiasing, in the cells' two colours.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

cat >"$cdir/alacritty.yml" <<'CONFIG'
window:
  dimensions: {columns: 80, lines: 25}
  padding: {x: 2, y: 2}
font:
  normal: {family: DejaVu Sans Mono}
  size: 10
colors:
  cursor: {text: '#000000', cursor: '#ff00ff'}
CONFIG

term_start() {
  x_start "$1/alacritty.log" env LIBGL_ALWAYS_SOFTWARE=1 FONTCONFIG_FILE="$x_fonts" \
    alacritty --config-file "$cdir/alacritty.yml" \
    -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" && sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is alacritty" alacritty "$(cat "$dir/term")"; }
