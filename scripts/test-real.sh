#!/usr/bin/env bash
# The acceptance checks on real terminals: tmux, GNU screen, xterm (black and white background)
# and kitty, each running the real binary, keys typed as a user types them, the screen read back
# from the terminal itself. xterm and kitty run on a private Xvfb server. Every wait polls the
# terminal until it shows what is expected or a deadline passes. One line per check, then
# "N passed, N failed"; the status is non-zero when any check failed.
#
#   TUMBLEDOC_BIN              the binary to run (default build/tumbledoc, built when missing)
#   TUMBLEDOC_REAL_TERMINALS   the terminals to run (default "tmux screen xterm kitty vte")
#   TUMBLEDOC_REAL_KITTY_KEYS  1 (default) checks the kitty keyboard protocol's push and pop too
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD
here=$root/tests/real
scripts/deps.sh test || exit 1

bin=${TUMBLEDOC_BIN:-}
if [ -z "$bin" ]; then
  bin=$root/build/tumbledoc
  if [ ! -x "$bin" ]; then
    { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
      cmake --build build -j"$(nproc)" --target tumbledoc >/dev/null; } || exit 1
  fi
fi
bin=$(realpath "$bin")
terminals=${TUMBLEDOC_REAL_TERMINALS:-tmux screen xterm kitty vte}
kitty_keys=${TUMBLEDOC_REAL_KITTY_KEYS:-1}
export LC_ALL=C.UTF-8
unset DISPLAY

scratch=$(mktemp -d /tmp/tumbledoc-real.XXXXXX)
export SCREENDIR=$scratch/screens
mkdir -m 700 "$SCREENDIR"
pids=() tmux_socks=() screens=() failed=0
cleanup() {
  local s p i
  for s in "${screens[@]}"; do screen -S "$s" -X quit >/dev/null 2>&1; done
  for s in "${tmux_socks[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  for p in "${pids[@]}"; do end_process "$p"; done
  # What the terminals logged and dumped, for a failure to be looked into.
  if [ "$failed" -gt 0 ]; then echo "test-real: logs and screens kept in $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Ends process $1 (one this script started): SIGTERM, then SIGKILL after 2 s.
end_process() {
  local i
  kill "$1" 2>/dev/null || return 0
  for ((i = 0; i < 40; i++)); do
    # Gone, or a zombie waiting for this shell.
    if [ ! -e "/proc/$1" ] || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; then break; fi
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

passed=0
pass() {
  echo "ok    $term: $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  $term: $1: $2"
  failed=$((failed + 1))
}

# ---- the screens expected, as compare.awk reads them --------------------------------------

mapfile -t doc <"$root/document/guide.txt"
title="                    Tamsel's Tone Tumble V2.2 Documentation                    "
status="    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    "
rep() { printf "%$2s" '' | tr ' ' "$1"; }
bar_cls="$(rep B 79)A" text_cls="MMM$(rep T 77)" any_cls=$(rep A 80) clear_cls=$(rep C 80)
row() { printf '%-80.80s|%s\n' "$1" "$2"; }

# The reader at top line $1; with $2 = below, as an abrupt end leaves it: moved up a row for
# the shell's prompt, which here prints "rc=N" on the fresh row 25.
expect_frame() {
  local top=$1 y
  {
    [ "${2:-}" = below ] || row "$title" "$bar_cls"
    for ((y = 0; y < 23; y++)); do row "   ${doc[top + y]}" "$text_cls"; done
    row "$status" "$bar_cls"
    [ "${2:-}" = below ] && row "rc=$3" "$any_cls"
  } >"$scratch/expect"
}

# After Esc: the screen cleared to light grey on black, the shell's "rc=0" at the top-left.
expect_cleared() {
  local y
  {
    row "rc=0" "AAAA$(rep C 76)"
    for ((y = 2; y <= 25; y++)); do row "" "$clear_cls"; done
  } >"$scratch/expect"
}

# PgDn, End, Home, Down and Up as the README has them, from top line $1.
step() {
  local top=$1
  case $2 in
  Down) ((top < 501)) && top=$((top + 1)) ;;
  Up) ((top > 1)) && top=$((top - 1)) ;;
  PgDn) top=$((top + 23 > 501 ? 501 : top + 23)) ;;
  PgUp) top=$((top - 23 < 1 ? 1 : top - 23)) ;;
  Home) top=1 ;;
  End) top=501 ;;
  esac
  echo "$top"
}
# Down at the last screen and Up at the first must not move: the key after shows it.
key_walk=(PgDn PgDn Up Down End Down Up PgUp Home Up Down PgUp)

# ---- the terminals ----------------------------------------------------------------------
# Each one: start DIR ASK_FLAGS [xterm options], key NAME, dump FILE (the screen as cells),
# cursor (row,column when the terminal tells), stop.

declare -A tmux_keys=([PgDn]=NPage [PgUp]=PPage [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=C-c)
declare -A x_keys=([PgDn]=Next [PgUp]=Prior [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=ctrl+c)
# What GNU screen sends its window for each key (its own "screen" entry; the cursor keys in
# normal mode, as the reader leaves them).
declare -A screen_keys=([PgDn]=$'\e[6~' [PgUp]=$'\e[5~' [Home]=$'\e[1~' [End]=$'\e[4~'
  [Up]=$'\e[A' [Down]=$'\e[B' [Esc]=$'\e' [CtrlC]=$'\003')

tmux_n=0
tmux_start() {
  tmux_n=$((tmux_n + 1))
  sock=$scratch/tmux$tmux_n.sock
  tmux_socks+=("$sock")
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 "bash $here/session.sh $1 $bin $2"
}
tmux_key() { tmux -S "$sock" send-keys "${tmux_keys[$1]}"; }
tmux_dump() { tmux -S "$sock" capture-pane -e -N -p 2>/dev/null | awk -f "$here/cells.awk" >"$1"; }
tmux_cursor() { tmux -S "$sock" display -p '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}' 2>/dev/null; }
tmux_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }

# GNU screen has no size of its own when detached, so it runs attached inside an 80x25 tmux
# pane; keys go in with its stuff command, the screen comes back with hardcopy (text only).
screen_n=0
screen_start() {
  screen_n=$((screen_n + 1))
  sname=real$$.$screen_n
  screens+=("$sname")
  printf 'startup_message off\nautodetach off\nterm screen\nmsgwait 0\nmsgminwait 0\n' >"$1/screenrc"
  tmux_n=$((tmux_n + 1))
  sock=$scratch/tmux$tmux_n.sock
  tmux_socks+=("$sock")
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "screen -c $1/screenrc -S $sname bash $here/session.sh $1 $bin $2"
}
screen_key() { screen -S "$sname" -X stuff "${screen_keys[$1]}"; }
screen_dump() {
  local f=$scratch/hardcopy t0
  rm -f "$f"
  screen -S "$sname" -X hardcopy "$f" >/dev/null 2>&1 || return 1
  t0=$(now_ms)
  until [ -f "$f" ] && [ "$(wc -l <"$f")" -ge 25 ]; do
    (($(now_ms) - t0 > 2000)) && return 1
    sleep 0.02
  done
  awk -v colours=0 -f "$here/cells.awk" "$f" >"$1"
}
# The colours as screen draws them on its display, the tmux pane.
screen_display_dump() { tmux_dump "$@"; }
screen_cursor() {
  # "(column,row)/(width,height)..."
  screen -S "$sname" -Q info 2>/dev/null | sed -n 's/^(\([0-9]*\),\([0-9]*\)).*/\2,\1/p'
}
screen_stop() {
  screen -S "$sname" -X quit >/dev/null 2>&1
  tmux -S "$sock" kill-server >/dev/null 2>&1
}

display=
start_x() {
  [ -n "$display" ] && return 0
  local t0
  # -noreset: the server would otherwise reset when its last client leaves, between two
  # sessions, and refuse the next terminal meanwhile.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
  pids+=($!)
  t0=$(now_ms)
  until [ -s "$scratch/display" ]; do
    (($(now_ms) - t0 > 10000)) && { echo "Xvfb did not start: $(cat "$scratch/xvfb.log")"; return 1; }
    sleep 0.05
  done
  display=:$(cat "$scratch/display")
}

# The window of process $1, with the pointer over it: with no window manager the keys go to the
# window under the pointer.
x_window() {
  local t0 w
  t0=$(now_ms)
  while :; do
    w=$(DISPLAY=$display xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    (($(now_ms) - t0 > 20000)) && return 1
    sleep 0.05
  done
  DISPLAY=$display xdotool mousemove --window "$w" 40 40
}
x_key() { DISPLAY=$display xdotool key "${x_keys[$1]}"; }

# xterm prints its screen with the colours as SGR to a file on F12 and writes an SVG picture
# of it on F11; the F keys never reach the reader.
xterm_start() {
  local dir=$1 ask=$2
  shift 2
  start_x || return 1
  xdir=$dir
  mkdir -p "$dir/print" "$dir/svg"
  DISPLAY=$display env -C "$dir/svg" xterm -geometry 80x25+0+0 -fa Monospace -fs 10 "$@" \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print-immediate()\n<Key>F11: dump-svg()' \
    -xrm "XTerm*printFileImmediate: $dir/print/screen" -xrm 'XTerm*printModeImmediate: 2' \
    -xrm 'XTerm*printOptsImmediate: 1' \
    -e bash "$here/session.sh" "$dir" "$bin" "$ask" >"$dir/xterm.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  x_window "$xpid"
}
xterm_key() { x_key "$1"; }
# Waits for the file xterm writes into $1 after key $2 and prints its name.
xterm_file() {
  local t0 f
  rm -f "$1"/*
  DISPLAY=$display xdotool key "$2"
  t0=$(now_ms)
  while :; do
    f=$(find "$1" -type f | head -1)
    if [ -n "$f" ]; then
      if [ "$2" = F12 ]; then [ "$(wc -l <"$f")" -ge 25 ] && break; else grep -q '</svg>' "$f" && break; fi
    fi
    (($(now_ms) - t0 > 3000)) && return 1
    sleep 0.02
  done
  echo "$f"
}
xterm_dump() {
  local f
  f=$(xterm_file "$xdir/print" F12) || return 1
  awk -f "$here/cells.awk" "$f" >"$1"
}
xterm_svg_dump() {
  local f
  f=$(xterm_file "$xdir/svg" F11) || return 1
  awk -f "$here/svg.awk" "$f" >"$1"
}
xterm_cursor() { :; }
xterm_stop() { end_process "$xpid"; }

# kitty: its screen through its remote control, keys through X; --dump-commands logs every
# command it parsed from the reader's output, the keyboard protocol's pushes and pops among them.
kitty_start() {
  local dir=$1 ask=$2
  start_x || return 1
  kdir=$dir
  DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE --dump-commands -d "$dir" \
    -o allow_remote_control=yes --listen-on "unix:$dir/kitty.sock" \
    -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no \
    bash "$here/session.sh" "$dir" "$bin" "$ask" >"$dir/kitty.cmds" 2>"$dir/kitty.log" &
  kpid=$!
  pids+=("$kpid")
  x_window "$kpid"
}
kitty_key() { x_key "$1"; }
kitty_version=
kitty_dump() {
  [ -n "$kitty_version" ] || kitty_version=$(kitty --version | awk '{print $2}')
  python3 "$here/kitty_text.py" "$kdir/kitty.sock" "$kitty_version" 2>/dev/null |
    awk -f "$here/cells.awk" >"$1"
}
kitty_cursor() { :; }
kitty_stop() { end_process "$kpid"; }

# shellcheck source=tests/real/vte.sh
source "$here/vte.sh"

# ---- the checks ---------------------------------------------------------------------------

# Polls the screen until it is the one in $scratch/expect or $1 ms pass; $why says what differed.
# $2: the dump function (default: the terminal's own).
why=
wait_screen() {
  local limit=$1 dumper=${2:-${term}_dump} t0 strict=1 notext=0
  case $term in screen | vte) strict=0 ;; esac
  [ "$dumper" = screen_display_dump ] && strict=1
  [ "$dumper" = xterm_svg_dump ] && notext=1
  t0=$(now_ms)
  while :; do
    if "$dumper" "$scratch/cells" 2>/dev/null; then
      why=$(awk -v strict=$strict -v notext=$notext -f "$here/compare.awk" "$scratch/expect" \
        "$scratch/cells") && return 0
    else
      why="no screen from the terminal"
    fi
    (($(now_ms) - t0 > limit)) && return 1
    sleep 0.05
  done
}

wait_file() {
  local t0
  t0=$(now_ms)
  until [ -s "$1" ]; do
    (($(now_ms) - t0 > $2)) && return 1
    sleep 0.05
  done
}

# The cursor at row 25, column 1, where the terminal tells where its cursor is.
check_cursor() {
  local at
  at=$("${term}_cursor")
  [ -z "$at" ] && return 0
  if [ "$at" = 25,1 ]; then pass "the cursor waits at row 25, column 1"
  else fail "the cursor waits at row 25, column 1" "it is at row,column $at"; fi
}

start_session() {
  local name=$1 ask=$2
  shift 2
  dir=$scratch/$term.$name
  mkdir -p "$dir"
  if ! "${term}_start" "$dir" "$ask" "$@"; then
    fail "$name: start" "no window within 20 s; $(tail -qn 3 "$dir"/*.log 2>/dev/null | tr '\n' ' ')"
    return 1
  fi
  expect_frame 1
  if wait_screen 30000; then
    pass "$name: the first screen"
  else
    fail "$name: the first screen" "$why"
    return 1
  fi
}

# After an ending: the status the shell saw and the terminal's modes as the shell had them.
check_ending() {
  local name=$1 want=$2 rc
  if ! wait_file "$dir/rc" 5000; then
    fail "$name: exit status $want" "the reader had not ended 5 s after the key"
    return 1
  fi
  rc=$(cat "$dir/rc")
  if [ "$rc" = "$want" ]; then pass "$name: exit status $want"
  else fail "$name: exit status $want" "the shell saw $rc"; fi
  if [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ]; then pass "$name: terminal modes restored"
  else fail "$name: terminal modes restored" "stty -g was $(cat "$dir/before"), is $(cat "$dir/after")"; fi
}

# kitty's keyboard protocol in kitty's log of the commands it parsed, read once kitty has ended
# (it writes the log through a buffer): the reader's query, its push of flags 1, one pop at the
# ending, then the query of the shell after it.
check_protocol_log() {
  local cmds want="report push 1 pop 1 report"
  cmds=$(sed -n 's/^screen_\(report\|push\|pop\)_key_encoding_flags/\1/p' "$dir/kitty.cmds" |
    tr '\n' ' ')
  cmds=${cmds% }
  if [ "$cmds" = "$want" ]; then pass "keyboard protocol: $1: kitty parsed query, push 1, pop"
  else fail "keyboard protocol: $1: kitty parsed query, push 1, pop" "it parsed '$cmds'"; fi
}

# The answer to "CSI ? u" after an ending: kitty's keyboard flags back at 0.
check_flags() {
  local name=$1 reply
  wait_file "$dir/flags" 5000
  reply=$(cat -v "$dir/flags" 2>/dev/null)
  if [[ $reply == *'^[[?0u'* ]]; then pass "keyboard protocol: flags popped after $name (CSI ? 0 u)"
  else fail "keyboard protocol: flags popped after $name (CSI ? 0 u)" "kitty answered '$reply'"; fi
}

run_terminal() {
  local ask=0 top k

  [ "$term" = kitty ] && [ "$kitty_keys" = 1 ] && ask=1

  # The first screen, the keys one by one, then Esc.
  if start_session keys "$ask"; then
    # Before the cursor: screen shows the answer to its info query on its display.
    if [ "$term" = screen ]; then
      if wait_screen 3000 screen_display_dump; then pass "keys: the first screen's colours, as screen draws them"
      else fail "keys: the first screen's colours, as screen draws them" "$why"; fi
    fi
    check_cursor
    top=1
    for k in "${key_walk[@]}"; do
      "${term}_key" "$k"
      top=$(step "$top" "$k")
      expect_frame "$top"
      if wait_screen 5000; then pass "keys: $k shows top line $top"
      else fail "keys: $k shows top line $top" "$why"; break; fi
    done
    "${term}_key" Esc
    if check_ending Esc 0; then
      expect_cleared
      if wait_screen 3000; then pass "Esc: screen cleared, the prompt at the top-left"
      else fail "Esc: screen cleared, the prompt at the top-left" "$why"; fi
      [ "$ask" = 1 ] && check_flags Esc
    fi
  fi
  "${term}_stop"
  [ "$ask" = 1 ] && check_protocol_log "start to Esc"

  # Ctrl-C: the guide stays, the prompt on a fresh line below the status bar.
  if start_session Ctrl-C "$ask"; then
    "${term}_key" PgDn
    expect_frame 24
    if wait_screen 5000; then
      "${term}_key" CtrlC
      if check_ending Ctrl-C 130; then
        expect_frame 24 below 130
        if wait_screen 3000; then pass "Ctrl-C: the guide left on screen, the prompt below the status bar"
        else fail "Ctrl-C: the guide left on screen, the prompt below the status bar" "$why"; fi
        [ "$ask" = 1 ] && check_flags Ctrl-C
      fi
    else
      fail "Ctrl-C: PgDn" "$why"
    fi
  fi
  "${term}_stop"
  [ "$ask" = 1 ] && check_protocol_log "start to Ctrl-C"
}

# xterm with a white background: the same screen, its text area black whatever the default,
# every cell's background read from xterm's SVG picture.
run_white_xterm() {
  term=xterm-white
  if start_session white 0 -bg white -fg black; then
    if wait_screen 3000 xterm_svg_dump; then pass "white: bars light grey, text area black in every cell"
    else fail "white: bars light grey, text area black in every cell" "$why"; fi
    xterm_key Esc
    if check_ending Esc 0; then
      expect_cleared
      if wait_screen 3000; then pass "Esc: screen cleared, the prompt at the top-left"
      else fail "Esc: screen cleared, the prompt at the top-left" "$why"; fi
      if wait_screen 3000 xterm_svg_dump; then pass "Esc: the cleared screen is black in every cell"
      else fail "Esc: the cleared screen is black in every cell" "$why"; fi
    fi
  fi
  xterm_stop
  term=xterm
}
for f in start key dump cursor stop; do eval "xterm-white_$f() { xterm_$f \"\$@\"; }"; done

t_all=$(now_ms)
for term in $terminals; do
  t0=$(now_ms)
  run_terminal
  [ "$term" = xterm ] && run_white_xterm
  echo "--    $term: $(($(now_ms) - t0)) ms"
done
echo "$passed passed, $failed failed ($(($(now_ms) - t_all)) ms)"
[ "$failed" -eq 0 ]
