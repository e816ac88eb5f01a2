# shellcheck shell=bash disable=SC2154 # case, here, bin, cdir and the checks are the harness's
# case screen        GNU screen, attached inside an 80x25 tmux pane
# case screen-typed  GNU screen in an 80x25 tmux pane, the keys typed into the pane and read by screen
# packages screen tmux
# GNU screen has no size of its own when detached, so it runs attached inside an 80x25 tmux
# pane; keys go in with its stuff command, the screen comes back with hardcopy (text only), and
# its colours as screen draws them on its display, the tmux pane. In screen-typed the keys go
# into that pane instead, so that screen reads them from its display's terminal as it reads a
# user's, Esc after its own wait for more (maptimeout, 300 ms by default).
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

export SCREENDIR=$cdir/screens
mkdir -m 700 "$SCREENDIR"
# What GNU screen sends its window for each key (its own "screen" entry; the cursor keys in
# normal mode, as the reader leaves them).
declare -A screen_keys=([PgDn]=$'\e[6~' [PgUp]=$'\e[5~' [Home]=$'\e[1~' [End]=$'\e[4~'
  [Up]=$'\e[A' [Down]=$'\e[B' [Esc]=$'\e' [CtrlC]=$'\003')
screen_n=0

term_start() {
  screen_n=$((screen_n + 1))
  sname=real$$.$screen_n sock=$1/tmux.sock
  printf 'startup_message off\nautodetach off\nterm screen\nmsgwait 0\nmsgminwait 0\n' >"$1/screenrc"
  tmux_server "$sock" new-session -d -x 80 -y 25 \
    "screen -c $1/screenrc -S $sname bash $here/session.sh $1 $bin $3"
}
if [ "$case" = screen-typed ]; then
  term_key() { tmux_key "$sock" "$1"; }
else
  term_key() { screen -S "$sname" -X stuff "${screen_keys[$1]}"; }
fi
term_dump() {
  local f=$cdir/hardcopy
  rm -f "$f"
  screen -S "$sname" -X hardcopy "$f" >/dev/null 2>&1 || return 1
  hardcopy_done() { [ -f "$f" ] && [ "$(wc -l <"$f")" -ge 25 ]; }
  wait_for 2000 hardcopy_done || return 1
  awk -v colours=0 -f "$here/cells/sgr_cells.awk" "$f" >"$1"
}
term_cursor() {
  # "(column,row)/(width,height)..."
  screen -S "$sname" -Q info 2>/dev/null | sed -n 's/^(\([0-9]*\),\([0-9]*\)).*/\2,\1/p'
}
term_stop() {
  screen -S "$sname" -X quit >/dev/null 2>&1
  tmux -S "$sock" kill-server >/dev/null 2>&1
}
# Before the cursor is asked for: screen shows the answer to its info query on its display.
term_checks() {
  display_dump() { tmux_dump "$sock" "$1"; }
  display_is() {
    display_dump "$cdir/cells" &&
      why=$(awk -v strict=1 -f "$here/cells/compare.awk" "$cdir/expect" "$cdir/cells")
  }
  if wait_for 3000 display_is; then pass "keys: the first screen's colours, as screen draws them"
  else fail "keys: the first screen's colours, as screen draws them" "$why"; fi
}
# Typed into screen's display, Esc reaches the reader only after screen's own wait (its
# maptimeout, 300 ms): the ending comes no later than a second after the key, which a reader
# waiting as long as curses does by default (ESCDELAY, 1 s) could not do. The time is printed.
esc_limit_ms=1000
check_esc_through_screen() {
  local t0 ms
  if start_session esc-time 80x25 0; then
    t0=$(now_ms)
    term_key Esc
    if check_ending "Esc through screen" 0 1,1; then
      ms=$(($(now_ms) - t0))
      echo "--    $case: Esc to the reader's end through screen: $ms ms"
      if ((ms <= esc_limit_ms)); then pass "Esc through screen: the reader ended within $esc_limit_ms ms"
      else fail "Esc through screen: the reader ended within $esc_limit_ms ms" "it took $ms ms"; fi
    fi
  fi
  term_stop
}
[ "$case" = screen-typed ] && term_after() { [ "$1" != "start to Ctrl-C" ] || check_esc_through_screen; }
screen_quit() { [ -n "${sname:-}" ] && screen -S "$sname" -X quit >/dev/null 2>&1; }
at_exit+=(screen_quit)
