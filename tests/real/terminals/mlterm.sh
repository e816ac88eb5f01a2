# shellcheck shell=bash disable=SC2154 # here, bin, cdir and the checks are the harness's
# case mlterm  mlterm, the multilingual terminal, read from its pixels
# packages mlterm xvfb xdotool imagemagick fonts-dejavu-core python3
# mlterm at 80x25 drawing DejaVu Sans Mono through cairo without antialiasing, two pixels
# between the rows (at 14 pixels the underscore reaches below its cell, where the next row's
# background covered it), no scroll bar, its cursor magenta so that glyphs.py tells it apart (as it comes, mlterm draws the cursor as a
# block in the cell's own colours). Its screen is read from screenshots against the reference
# sheet painted before each session; its settings go to a home of the case's own.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

mkdir -p "$cdir/home/.mlterm"
echo 'DEFAULT=DejaVu Sans Mono' >"$cdir/home/.mlterm/aafont"

term_start() {
  x_start "$1/mlterm.log" env HOME="$cdir/home" mlterm -g "$2+0+0" --type=cairo --aa=false -w 14 --lsp=2 \
    -O none --crbg='#ff00ff' --crfg='#000000' --blink=false -7 none \
    -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" &&
    sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is mlterm" mlterm "$(cat "$dir/term")"; }
