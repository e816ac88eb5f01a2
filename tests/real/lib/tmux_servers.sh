# shellcheck shell=bash disable=SC2154 # here and at_exit are the harness's
# tmux servers of the case's own: a terminal of a known size for the reader or for a program
# that holds it, its screen read back with capture-pane.

tmux_socks=()
# Starts a tmux server on socket $1 with the status line off; the commands after it run before
# its first session. It is ended with the case.
tmux_server() {
  local sock=$1
  shift
  [ ${#tmux_socks[@]} -eq 0 ] && at_exit+=(tmux_end_all)
  tmux_socks+=("$sock")
  tmux -S "$sock" -f /dev/null set -g status off \; "$@"
}
# The screen of server $1's pane with its colours, as sgr_cells.awk writes it, in $2.
tmux_dump() { tmux -S "$1" capture-pane -e -N -p 2>/dev/null | awk -f "$here/cells/sgr_cells.awk" >"$2"; }
tmux_cursor() { tmux -S "$1" display -p '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}' 2>/dev/null; }
declare -A tmux_keys=([PgDn]=NPage [PgUp]=PPage [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=C-c)
# Types key $2 into server $1's pane.
tmux_key() { tmux -S "$1" send-keys "${tmux_keys[$2]}"; }
tmux_end_all() {
  local s
  for s in "${tmux_socks[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
}
