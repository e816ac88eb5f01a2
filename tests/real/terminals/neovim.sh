# shellcheck shell=bash disable=SC2154 # here, cdir and the checks are the harness's
# case neovim  neovim's :terminal (libvterm inside neovim), in insert mode as a user types into it
# packages neovim tmux
# nvim --clean running the session in a terminal buffer in an 80x27 tmux pane: the window is
# 80x25, its status line and the command line below it. tmux passes Esc on at once
# (escape-time 0), so the Esc wait added is neovim's own (ttimeoutlen) before it sends the ESC
# on to its terminal. neovim paints its terminal's cursor cell itself, in reverse video
# (TermCursor): that one cell's colours are taken swapped back, every other cell as it is.
# Keys go into the pane; the screen is the pane's top-left 80x25.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"
# shellcheck source=../lib/hosted.sh
. "$here/lib/hosted.sh"

term_colours=1
term_esc_after=1

term_start() {
  sock=$1/tmux.sock
  hosted_session "$1" "$3"
  tmux_server "$sock" set -s escape-time 0 \; new-session -d -x 80 -y 27 \
    "nvim --clean -i NONE -c 'terminal $1/session' -c startinsert 2>$1/nvim.log"
}
term_key() { tmux_key "$sock" "$1"; }
term_dump() {
  local at
  at=$(tmux_cursor "$sock") && tmux_dump "$sock" "$cdir/nvim.cells" || return 1
  awk -v r="${at%,*}" -v c="${at#*,}" 'NR == r {
    p = 80 + 2 * c
    $0 = substr($0, 1, p - 1) substr($0, p + 1, 1) substr($0, p, 1) substr($0, p + 2)
  } 1' "$cdir/nvim.cells" >"$1"
}
term_cursor() { tmux_cursor "$sock"; }
term_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }
term_checks() {
  check_value "neovim names itself in NVIM" yes "$(grep -qs '^NVIM=.' "$dir/env" && echo yes)"
}
