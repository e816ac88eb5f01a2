# shellcheck shell=bash disable=SC2154 # here and the checks are the harness's
# case vim  vim's :terminal, which answers the keyboard protocol's query but never pops a push
# packages vim tmux
# vim -u NONE -N running the session in a terminal window in place of its first one
# (++curwin), in an 80x26 tmux pane: the window is 80x25, the row below it vim's command line.
# tmux passes Esc on at once (escape-time 0), so the Esc wait added is vim's own, before it
# sends the ESC on to its terminal: ttimeoutlen, 100 ms as vim's defaults set it (with none,
# vim waits timeoutlen, a second). vim answers CSI ? u but ignores every pop: the reader must
# leave the keyboard as it was, which the flags query after each ending and an Esc typed at the
# shell after the reader check. Keys go into the pane; the screen is the pane's top-left 80x25.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"
# shellcheck source=../lib/hosted.sh
. "$here/lib/hosted.sh"

term_colours=1
term_ask=1
term_esc_after=1

term_start() {
  sock=$1/tmux.sock
  hosted_session "$1" "$3"
  tmux_server "$sock" set -s escape-time 0 \; new-session -d -x 80 -y 26 \
    "vim -u NONE -N -i NONE -c 'set ttimeout ttimeoutlen=100' -c 'terminal ++curwin $1/session' 2>$1/vim.log"
}
term_key() { tmux_key "$sock" "$1"; }
term_dump() { tmux_dump "$sock" "$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }
term_checks() {
  check_value "vim names itself in VIM_TERMINAL" yes \
    "$(grep -qs '^VIM_TERMINAL=.' "$dir/env" && echo yes)"
}
