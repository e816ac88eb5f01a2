# shellcheck shell=bash disable=SC2154 # case, here, bin and the checks are the harness's
# case urxvt-white  rxvt-unicode on white, read back as text and colours and as pixels
# case urxvt-dark   rxvt-unicode on a themed dark background
# packages rxvt-unicode xvfb xdotool imagemagick
# rxvt-unicode with its own TERM and key forms; its screen comes from an extension of its own
# (dumps/urxvt/screen-file), which writes the cells with urxvt's colours after each refresh, and its
# pixels from the X server. It draws with the server's built-in bitmap font, as xterm does.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"

term_colours=2
term_larger=90x30
border=2
x_theme "$case"

term_start() {
  udir=$1 usize=$2
  x_start "$1/urxvt.log" env TUMBLEDOC_URXVT_SCREEN="$1/urxvt.screen" urxvt -geometry "$2+0+0" \
    -b "$border" +sb -fn fixed -bg "$bg" -fg "$fg" -perl-lib "$here/dumps/urxvt" -pe screen-file \
    -e bash "$here/session.sh" "$1" "$bin" "$3"
}
term_key() { x_key "$1"; }
term_dump() { [ -s "$udir/urxvt.screen" ] && tail -n +2 "$udir/urxvt.screen" >"$1"; }
term_cursor() { head -1 "$udir/urxvt.screen" 2>/dev/null; }
term_pixels() { x_pixels "$1" "$border" "$bg" "$2" "$usize"; }
term_stop() { end_process "$xpid"; }
term_checks() { check_value "TERM is rxvt-unicode-256color" rxvt-unicode-256color "$(cat "$dir/term")"; }
