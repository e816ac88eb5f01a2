# shellcheck shell=bash disable=SC2154 # case, here, bin and the checks are the harness's
# case tmux         tmux with its own TERM (tmux-256color)
# case tmux-screen  tmux with default-terminal screen
# packages tmux
# The reader in a pane of a tmux server of the case's own; keys with send-keys, the screen with
# capture-pane.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=1
term_larger=90x30
want_term=tmux-256color options=()
if [ "$case" = tmux-screen ]; then want_term=screen options=(set -g default-terminal screen \;); fi

term_start() {
  sock=$1/tmux.sock
  tmux_server "$sock" "${options[@]}" new-session -d -x "${2%x*}" -y "${2#*x}" \
    "bash $here/session.sh $1 $bin $3"
}
term_key() { tmux_key "$sock" "$1"; }
term_dump() { tmux_dump "$sock" "$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }
term_checks() { check_value "TERM is $want_term" "$want_term" "$(cat "$dir/term")"; }
