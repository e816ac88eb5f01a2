# shellcheck shell=bash disable=SC2154 # case, here, cdir, ctl, py and the checks are the harness's and lib/guest.sh's
# case serial-vt220  a serial line at 9600 baud to a VT220 (TERM=vt220): the guest's ttyS0 under QEMU
# case serial-vt100  the same line to a VT100 (TERM=vt100)
# packages qemu-system-x86 busybox-static python3 ncurses-base tmux
# The reader on a serial port, as on a router's or a server's console: the guest of
# lib/guest.sh runs the sessions on its first serial port, ttyS0, set to 9600 baud (its control
# loop on the second, the kernel's messages on the third). The terminal is a tmux pane running
# the suite's own line (qemu/line.py), which carries both ways at the line's speed: the guest's
# output no faster than 9600 baud with no more than a UART's FIFO of it on the way, so the rest
# waits in the guest's kernel as on a real line; keys byte after byte, a character's time apart.
# Keys are typed into the pane; the screen is the pane's. A serial line has no size of its own
# (stty shows 0 0): the usual sessions run with the line set to 25 rows and 80 columns, as a
# user's profile sets it, and the checks after them run with none.
# shellcheck source=../lib/guest.sh
. "$here/lib/guest.sh"
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=1
baud=9600
want_term=${case#serial-}
guest_terminfo=("$want_term")
guest_env=(session_tty=/dev/ttyS0)
line_sock=$cdir/line.sock
boot() {
  [ "$guest_booted" = 1 ] && return 0
  guest_boot console=ttyS2 -vga none -serial "unix:$line_sock,server=on,wait=off" \
    -serial "unix:$ctl,server=on,wait=off" -serial "file:$cdir/serial.log" || return 1
  "$py" "$here/qemu/qemu.py" run "$ctl" line "$baud" >/dev/null
}

# The line sized $2 (COLUMNSxROWS, 0x0 for none) to a terminal of that size (80x25 where the
# line has none), the session in $1 with ask $3 and the variables after it set.
line_start() {
  local size=${2/#0x0/80x25}
  boot || return 1
  sock=$1/tmux.sock
  tmux_server "$sock" new-session -d -x "${size%x*}" -y "${size#*x}" \
    "$py $here/qemu/line.py $line_sock $baud $1/line.log" || return 1
  line_up() { [ -e "$1/line.log" ]; }
  wait_for 5000 line_up "$1" || return 1
  guest_start "$1" "$2" "$3" TERM="$want_term" "${@:4}"
}
term_start() { line_start "$@"; }
term_key() { tmux_key "$sock" "$1"; }
term_dump() { tmux -S "$sock" capture-pane -e -N -p 2>/dev/null | awk -v mono=1 -f "$here/cells/sgr_cells.awk" >"$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_files() { guest_files "$1"; }
term_stop() {
  guest_stop
  tmux -S "$sock" kill-server >/dev/null 2>&1
}
# The first colour the pane shows ("SGR n"), where the terminal has none.
colour_shown() {
  tmux -S "$sock" capture-pane -e -p 2>/dev/null | grep -o $'\e\\[[0-9;]*m' | tr -d '\033[m' |
    tr ';' '\n' | grep -m 1 -x -E '3[0-8]|4[0-8]|9[0-7]|10[0-7]' | sed 's/^/SGR /'
}
term_checks() {
  check_value "TERM is $want_term" "$want_term" "$(cat "$dir/term")"
  check_value "the bars in reverse video, no colour" "" "$(colour_shown)"
}
