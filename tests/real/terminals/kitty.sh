# shellcheck shell=bash disable=SC2154 # here, bin, py and the checks are the harness's
# case kitty  kitty, with its keyboard protocol's push and pop
# packages kitty xvfb xdotool libgl1-mesa-dri python3 fonts-dejavu-core
# kitty's screen through its remote control, keys through X; --dump-commands logs every command
# it parsed from the reader's output, the keyboard protocol's pushes and pops among them.
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"

term_colours=1
term_ask=1
kitty_version=$(kitty --version | awk '{print $2}')

term_start() {
  start_x || return 1
  kdir=$1
  DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE --dump-commands -d "$1" \
    -o allow_remote_control=yes --listen-on "unix:$1/kitty.sock" \
    -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no \
    bash "$here/session.sh" "$1" "$bin" "$3" >"$1/kitty.cmds" 2>"$1/kitty.log" &
  kpid=$!
  pids+=("$kpid")
  x_window "$kpid"
}
term_key() { x_key "$1"; }
term_dump() {
  "$py" "$here/dumps/kitty_text.py" "$kdir/kitty.sock" "$kitty_version" 2>/dev/null |
    awk -f "$here/cells/sgr_cells.awk" >"$1"
}
term_stop() { end_process "$kpid"; }

# kitty's log of the commands it parsed, read once kitty has ended (it writes the log through a
# buffer): the reader's query, its push of flags 1, one pop at the ending, then the query of the
# shell after it.
term_after() {
  local cmds want="report push 1 pop 1 report"
  cmds=$(sed -n 's/^screen_\(report\|push\|pop\)_key_encoding_flags/\1/p' "$kdir/kitty.cmds" |
    tr '\n' ' ')
  check_value "keyboard protocol: $1: kitty parsed query, push 1, pop" "$want" "${cmds% }"
}
