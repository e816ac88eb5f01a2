# shellcheck shell=bash disable=SC2154 # case, here, bin and the checks are the harness's
# case tmux-attach-esc0    an attached tmux client (inside an outer tmux pane), escape-time 0
# case tmux-attach-esc500  the same with escape-time 500 ms, the default before tmux 3.5
# packages tmux
# Keys go into the client's terminal, an 80x25 pane of an outer tmux, so the reader's server
# parses them with its escape-time as it does a user's. The screen is the reader's pane, read
# from its server.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=1
escape_time=${case#tmux-attach-esc}

term_start() {
  inner=$1/inner.sock outer=$1/outer.sock
  tmux_server "$inner" set -s escape-time "$escape_time" \; \
    new-session -d -s real -x 80 -y 25 "bash $here/session.sh $1 $bin $3" || return 1
  tmux_server "$outer" new-session -d -x 80 -y 25 "env -u TMUX tmux -S $inner attach -t real" ||
    return 1
  client_there() { [ -n "$(tmux -S "$inner" list-clients 2>/dev/null)" ]; }
  wait_for 10000 client_there || { echo "the client did not attach" >"$1/attach.log"; return 1; }
}
term_key() { tmux_key "$outer" "$1"; }
term_dump() { tmux_dump "$inner" "$1"; }
term_cursor() { tmux_cursor "$inner"; }
term_stop() {
  tmux -S "$inner" kill-server >/dev/null 2>&1
  tmux -S "$outer" kill-server >/dev/null 2>&1
}
term_checks() {
  check_value "TERM is tmux-256color" tmux-256color "$(cat "$dir/term")"
  check_value "escape-time is $escape_time ms" "$escape_time" \
    "$(tmux -S "$inner" show -sv escape-time 2>/dev/null)"
}
