# shellcheck shell=bash disable=SC2154 # here and the checks are the harness's
# case emacs  Emacs's term, a terminal that answers neither CSI c nor CSI ? u
# packages emacs-nox tmux
# emacs -nw -Q in a tmux pane of 81x27: its one window, less the column Emacs keeps for the
# continuation mark and the mode line and echo area below it, is 80x25, and term sizes its
# terminal to it. Keys go into the pane; the screen is the pane's top-left 80x25. Emacs holds a
# lone Esc as its Meta prefix: a user presses it twice; and C-c is term's own prefix, so
# Ctrl-C is C-c C-c, which interrupts the program. Its term maps the colours onto faces of
# its own, so only the text is checked. term takes its size from the window when it starts:
# Emacs lays the window out anew, without the menu bar's row, only at its next redisplay, so one
# comes first (without it term started at 80x24 whenever no later resize reached it).
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"
# shellcheck source=../lib/hosted.sh
. "$here/lib/hosted.sh"

term_start() {
  sock=$1/tmux.sock
  hosted_session "$1" "$3"
  tmux_server "$sock" new-session -d -x 81 -y 27 \
    "emacs -nw -Q --eval '(progn (menu-bar-mode -1) (redisplay t) (term \"$1/session\") (delete-other-windows))' 2>$1/emacs.log"
}
term_key() {
  tmux_key "$sock" "$1"
  case $1 in Esc | CtrlC) tmux_key "$sock" "$1" ;; esac
}
term_dump() { tmux_dump "$sock" "$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }
