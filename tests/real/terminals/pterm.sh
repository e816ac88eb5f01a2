# shellcheck shell=bash disable=SC2154 # case, here, bin and the checks are the harness's
# case pterm      PuTTY's pterm with its default keys, read from its pixels
# case pterm-sco  PuTTY's pterm in its SCO function-key mode, TERM=putty-sco
# packages pterm ncurses-term xvfb xdotool imagemagick python3
# pterm is PuTTY's terminal on its own, with PuTTY's settings as X resources. Its default keys
# are the VT220's; in SCO mode PageUp and PageDown send ESC [ I and ESC [ G, which only the
# putty-sco entry names, so that mode runs with that TERM, as PuTTY's users set it. It has no
# dump: its screen is read from screenshots against the sheet painted in it before each session.
# It draws with the X server's bitmap font "fixed", whose cells are the same on every machine.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

want_term=xterm settings=()
if [ "$case" = pterm-sco ]; then
  # PuTTY's function-key setting (LinuxFunctionKeys, for its first choice): 5 is SCO.
  want_term=putty-sco settings=(-xrm 'LinuxFunctionKeys: 5' -xrm 'TerminalType: putty-sco')
fi

term_start() {
  x_start "$1/pterm.log" pterm -geometry "$2+0+0" -fn server:fixed -sb- "${settings[@]}" \
    -e bash "$here/pixels/paint_sheet.sh" "$1" bash "$here/session.sh" "$1" "$bin" "$3" &&
    sheet_learn "$1"
}
term_key() { x_key "$1"; }
sheet_shot() { x_shot "$1"; }
sheet_terminal
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is $want_term" "$want_term" "$(cat "$dir/term")"; }
