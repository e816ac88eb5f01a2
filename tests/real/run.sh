#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2317 # NAME_colours and the checks the waits run are used by name
# The acceptance checks on real terminals: each case runs the real binary in one terminal, keys
# typed as a user types them, the screen read back from the terminal itself. One line per check,
# then "N passed, N failed"; the status is non-zero when any check failed. Every wait polls the
# terminal until it shows what is expected or a deadline passes.
#
#   tests/real/run.sh [--bin BINARY] [CASE...]
#
# Cases (default: all, or those in TUMBLEDOC_REAL_TERMINALS):
#   tmux                 tmux with its own TERM (tmux-256color)
#   tmux-screen          tmux with default-terminal screen
#   tmux-attach-esc0     an attached tmux client (inside an outer tmux pane), escape-time 0
#   tmux-attach-esc500   the same with escape-time 500 ms, the default before tmux 3.5
#   screen               GNU screen, attached inside an 80x25 tmux pane
#   xterm-dark           xterm on a themed dark background, read back as text and as pixels
#   xterm-white          xterm on white
#   kitty                kitty, with its keyboard protocol's push and pop
#   vte                  a VTE terminal, the engine of GNOME Terminal
#
# Each case has a scratch directory, sockets, SCREENDIR and, for the X terminals, an Xvfb of its
# own, so that cases run side by side (ctest -L real -j8). With --bin (as ctest gives it) the
# packages are taken as installed by scripts/deps.sh; without it they are installed and the
# binary is built into build/ when missing. A terminal that cannot start is a failure.
#   TUMBLEDOC_REAL_KITTY_KEYS  1 (default) checks the kitty keyboard protocol's push and pop too
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

all_cases=(tmux tmux-screen tmux-attach-esc0 tmux-attach-esc500 screen xterm-dark xterm-white kitty
  vte)

bin=
while [ $# -gt 0 ]; do
  case $1 in
  --bin) bin=${2:-}; shift 2 || exit 2 ;;
  --bin=*) bin=${1#--bin=}; shift ;;
  -h | --help) sed -n '3,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
if [ $# -gt 0 ]; then cases=("$@")
else read -ra cases <<<"${TUMBLEDOC_REAL_TERMINALS:-${all_cases[*]}}"; fi
for c in "${cases[@]}"; do
  [[ " ${all_cases[*]} " == *" $c "* ]] || { echo "run.sh: no case '$c' (${all_cases[*]})" >&2; exit 2; }
done

if [ -z "$bin" ]; then
  "$root/scripts/deps.sh" test || exit 1
  bin=${TUMBLEDOC_BIN:-$root/build/tumbledoc}
  if [ ! -x "$bin" ]; then
    { cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
      cmake --build "$root/build" -j"$(nproc)" --target tumbledoc >/dev/null; } || exit 1
  fi
fi
[ -x "$bin" ] || { echo "run.sh: no binary at $bin" >&2; exit 2; }
bin=$(realpath "$bin")
kitty_keys=${TUMBLEDOC_REAL_KITTY_KEYS:-1}
export LC_ALL=C.UTF-8
unset DISPLAY TMUX STY
# pyenv and the like put a python3 first on PATH; the system's has the GObject bindings.
py=/usr/bin/python3

scratch=$(mktemp -d /tmp/tumbledoc-real.XXXXXX)
trap 'exit 130' INT TERM HUP

now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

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

passed=0 failed=0
pass() {
  echo "ok    $case: $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  $case: $1: $2"
  failed=$((failed + 1))
}

# Runs "$2..." until it succeeds or $1 ms pass; the check says in $why what was wrong.
why=
wait_for() {
  local limit=$1 t0
  shift
  t0=$(now_ms)
  until "$@"; do
    (($(now_ms) - t0 > limit)) && return 1
    sleep 0.05
  done
}

wait_file() {
  local f=$1
  file_there() { [ -s "$f" ]; }
  wait_for "$2" file_there
}

# ---- the screens expected, as compare.awk and pixels.py read them ----------------------------

mapfile -t doc <"$root/document/guide.txt"
title="                    Tamsel's Tone Tumble V2.2 Documentation                    "
status="    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    "
rep() { printf "%$2s" '' | tr ' ' "$1"; }
# The bars end in a cell the reader never writes (on the PC the last cell of row 25 would scroll
# the screen), cleared to the normal attribute: black like the rest of the block.
bar_cls="$(rep B 79)C" text_cls="MMM$(rep T 77)" any_cls=$(rep A 80) clear_cls=$(rep C 80)
row() { printf '%-80.80s|%s\n' "$1" "$2"; }

# The reader at top line $1, its cursor at the start of row 25; with $2 = below, as an abrupt
# end leaves it: moved up a row for the shell's prompt, which prints "rc=N" on the fresh row 25.
expect_cursor=
expect_frame() {
  local top=$1 y
  {
    [ "${2:-}" = below ] || row "$title" "$bar_cls"
    for ((y = 0; y < 23; y++)); do row "   ${doc[top + y]}" "$text_cls"; done
    row "$status" "$bar_cls"
    [ "${2:-}" = below ] && row "rc=$3" "$any_cls"
  } >"$cdir/expect"
  expect_cursor=25,1
  [ "${2:-}" = below ] && expect_cursor=25,$((${#3} + 4))
}

# After Esc: the screen cleared to light grey on black, the shell's "rc=0" at the top-left.
expect_cleared() {
  local y
  {
    row "rc=0" "AAAA$(rep C 76)"
    for ((y = 2; y <= 25; y++)); do row "" "$clear_cls"; done
  } >"$cdir/expect"
  expect_cursor=1,5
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
# Each one: NAME_start DIR ASK_FLAGS, NAME_key KEY, NAME_dump FILE (the screen as cells.awk
# writes it), NAME_cursor (row,column while the reader runs, where the terminal tells), NAME_stop.
# NAME_colours says how much colour its dump gives (compare.awk's strict); a terminal with
# NAME_shot FILE (a screenshot as a binary PPM) has its pixels checked as well.

declare -A tmux_keys=([PgDn]=NPage [PgUp]=PPage [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=C-c)
declare -A x_keys=([PgDn]=Next [PgUp]=Prior [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=ctrl+c)
# What GNU screen sends its window for each key (its own "screen" entry; the cursor keys in
# normal mode, as the reader leaves them).
declare -A screen_keys=([PgDn]=$'\e[6~' [PgUp]=$'\e[5~' [Home]=$'\e[1~' [End]=$'\e[4~'
  [Up]=$'\e[A' [Down]=$'\e[B' [Esc]=$'\e' [CtrlC]=$'\003')

pids=() tmux_socks=() screens=()
cleanup_case() {
  local s p
  for s in "${screens[@]}"; do screen -S "$s" -X quit >/dev/null 2>&1; done
  for s in "${tmux_socks[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  for p in "${pids[@]}"; do end_process "$p"; done
}

# A tmux server of its own: socket $1, the commands after it run before the first session.
tmux_n=0
new_tmux() {
  tmux_n=$((tmux_n + 1))
  sock=$cdir/tmux$tmux_n.sock
  tmux_socks+=("$sock")
  tmux -S "$sock" -f /dev/null set -g status off \; "$@"
}

tmux_options=()
tmux_colours=1
tmux_start() {
  new_tmux "${tmux_options[@]}" new-session -d -x 80 -y 25 "bash $here/session.sh $1 $bin $2"
}
tmux_key() { tmux -S "$sock" send-keys "${tmux_keys[$1]}"; }
tmux_dump() { tmux -S "$sock" capture-pane -e -N -p 2>/dev/null | awk -f "$here/cells.awk" >"$1"; }
tmux_cursor() { tmux -S "$sock" display -p '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}' 2>/dev/null; }
tmux_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }

# A tmux client attached in an 80x25 pane of an outer tmux: keys go into the client's terminal,
# so the reader's server parses them with its escape-time as it does a user's. The screen is
# the reader's pane, read from its server.
attach_colours=1
attach_start() {
  local outer
  new_tmux "${tmux_options[@]}" new-session -d -s real -x 80 -y 25 \
    "bash $here/session.sh $1 $bin $2" || return 1
  inner=$sock
  new_tmux new-session -d -x 80 -y 25 "env -u TMUX tmux -S $inner attach -t real" || return 1
  outer=$sock
  sock=$inner
  client_there() { [ -n "$(tmux -S "$inner" list-clients 2>/dev/null)" ]; }
  wait_for 10000 client_there || { echo "the client did not attach" >"$1/attach.log"; return 1; }
  sock=$outer
}
attach_key() { tmux -S "$sock" send-keys "${tmux_keys[$1]}"; }
attach_dump() { (sock=$inner && tmux_dump "$@"); }
attach_cursor() { (sock=$inner && tmux_cursor); }
attach_stop() { tmux -S "$inner" kill-server >/dev/null 2>&1; tmux_stop; }

# GNU screen has no size of its own when detached, so it runs attached inside an 80x25 tmux
# pane; keys go in with its stuff command, the screen comes back with hardcopy (text only).
screen_colours=0
screen_n=0
screen_start() {
  screen_n=$((screen_n + 1))
  sname=real$$.$screen_n
  screens+=("$sname")
  printf 'startup_message off\nautodetach off\nterm screen\nmsgwait 0\nmsgminwait 0\n' >"$1/screenrc"
  new_tmux new-session -d -x 80 -y 25 "screen -c $1/screenrc -S $sname bash $here/session.sh $1 $bin $2"
}
screen_key() { screen -S "$sname" -X stuff "${screen_keys[$1]}"; }
screen_dump() {
  local f=$cdir/hardcopy
  rm -f "$f"
  screen -S "$sname" -X hardcopy "$f" >/dev/null 2>&1 || return 1
  hardcopy_done() { [ -f "$f" ] && [ "$(wc -l <"$f")" -ge 25 ]; }
  wait_for 2000 hardcopy_done || return 1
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
  tmux_stop
}

display=
start_x() {
  [ -n "$display" ] && return 0
  # -noreset: the server would otherwise reset when its last client leaves, between two
  # sessions, and refuse the next terminal meanwhile.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$cdir/display" \
    >"$cdir/xvfb.log" 2>&1 &
  pids+=($!)
  if ! wait_file "$cdir/display" 10000; then
    echo "Xvfb did not start: $(tail -n 3 "$cdir/xvfb.log")" >"$cdir/x.log"
    return 1
  fi
  display=:$(cat "$cdir/display")
}

# The window of process $1, with the pointer over it: with no window manager the keys go to the
# window under the pointer.
x_window() {
  window=
  found() {
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
    [ -n "$window" ]
  }
  wait_for 20000 found "$1" || return 1
  DISPLAY=$display xdotool mousemove --window "$window" 40 40
}
x_key() { DISPLAY=$display xdotool key "${x_keys[$1]}"; }

# xterm prints its screen with the colours as SGR to a file on F12 (the key never reaches the
# reader); its pixels come from the X server. xterm_bg is its background, -bg's colour. The
# server's built-in bitmap font "fixed": an antialiased font's grey edges, and glyphs such as "("
# reaching into the cell below, would make a blank cell's pixels depend on the font installed.
xterm_colours=1
xterm_border=2
xterm_bg=
xterm_size=80x25
xterm_start() {
  local dir=$1 ask=$2
  start_x || return 1
  xdir=$dir
  mkdir -p "$dir/print"
  DISPLAY=$display xterm -geometry "$xterm_size+0+0" -b "$xterm_border" -fn fixed \
    -bg "$xterm_bg" -fg "$xterm_fg" \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print-immediate()' \
    -xrm "XTerm*printFileImmediate: $dir/print/screen" -xrm 'XTerm*printModeImmediate: 2' \
    -xrm 'XTerm*printOptsImmediate: 1' \
    -e bash "$here/session.sh" "$dir" "$bin" "$ask" >"$dir/xterm.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  x_window "$xpid"
}
xterm_key() { x_key "$1"; }
xterm_dump() {
  local f
  rm -f "$xdir"/print/*
  DISPLAY=$display xdotool key F12
  printed() {
    f=$(find "$xdir/print" -type f | head -1)
    [ -n "$f" ] && [ "$(wc -l <"$f")" -ge 25 ]
  }
  wait_for 3000 printed || return 1
  awk -f "$here/cells.awk" "$f" >"$1"
}
xterm_shot() { DISPLAY=$display import -window "$window" -depth 8 "ppm:$1" 2>/dev/null; }
xterm_cursor() { :; }
xterm_stop() { end_process "$xpid"; }

# kitty: its screen through its remote control, keys through X; --dump-commands logs every
# command it parsed from the reader's output, the keyboard protocol's pushes and pops among them.
kitty_colours=1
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
  "$py" "$here/kitty_text.py" "$kdir/kitty.sock" "$kitty_version" 2>/dev/null |
    awk -f "$here/cells.awk" >"$1"
}
kitty_cursor() { :; }
kitty_stop() { end_process "$kpid"; }

vte_colours=0
# shellcheck source=/dev/null
. "$here/vte.sh"

# ---- the checks ---------------------------------------------------------------------------

# The screen as the terminal's dump ($1, default its own) gives it is the one in $cdir/expect.
screen_is() {
  local dumper=${1:-${term}_dump} strict=${2:-$colours}
  if ! "$dumper" "$cdir/cells" 2>/dev/null; then
    why="no screen from the terminal"
    return 1
  fi
  why=$(awk -v strict="$strict" -f "$here/compare.awk" "$cdir/expect" "$cdir/cells")
}

# The colours of the terminal's pixels are those of $cdir/expect in every blank cell.
pixels_are() {
  if ! "${term}_shot" "$cdir/shot.ppm"; then
    why="no screenshot of the window"
    return 1
  fi
  why=$("$py" "$here/pixels.py" "$cdir/shot.ppm" "$cdir/expect" "$xterm_border" "$xterm_bg" \
    "$expect_cursor" "$xterm_size")
}

# Checks $cdir/expect on the terminal (within $1 ms) under the name $2: its dump, then its pixels
# where it has them. Returns 1 when the text was not there.
check_screen() {
  local limit=$1 name=$2
  if ! wait_for "$limit" screen_is; then
    fail "$name" "$why"
    return 1
  fi
  pass "$name"
  if declare -F "${term}_shot" >/dev/null; then
    if wait_for 2000 pixels_are; then pass "$name: its pixels"
    else fail "$name: its pixels" "$why"; fi
  fi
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
  dir=$cdir/$name
  mkdir -p "$dir"
  if ! "${term}_start" "$dir" "$ask"; then
    fail "$name: start" "$term did not start within 20 s; $(tail -qn 3 "$dir"/*.log "$cdir"/*.log 2>/dev/null |
      tr '\n' ' ')"
    return 1
  fi
  expect_frame 1
  check_screen 30000 "$name: the first screen"
}

# After an ending: the status the shell saw, the terminal's modes as the shell had them, and
# where the terminal says the reader left the cursor (row,column $3).
check_ending() {
  local name=$1 want=$2 rc at
  if ! wait_file "$dir/rc" 5000; then
    fail "$name: exit status $want" "the reader had not ended 5 s after the key"
    return 1
  fi
  rc=$(cat "$dir/rc")
  if [ "$rc" = "$want" ]; then pass "$name: exit status $want"
  else fail "$name: exit status $want" "the shell saw $rc"; fi
  if [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ]; then pass "$name: terminal modes restored"
  else fail "$name: terminal modes restored" "stty -g was $(cat "$dir/before"), is $(cat "$dir/after")"; fi
  at=$(cat "$dir/cursor" 2>/dev/null)
  if [ "$at" = "$3" ]; then pass "$name: the terminal reports the cursor at row,column $3"
  else fail "$name: the terminal reports the cursor at row,column $3" "it reports '$at'"; fi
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

# What the case's session runs in, checked once: tmux's TERM and escape-time.
check_setting() {
  local got
  case $case in
  tmux | tmux-screen | tmux-attach-*)
    got=$(cat "$dir/term" 2>/dev/null)
    if [ "$got" = "$want_term" ]; then pass "TERM is $want_term"
    else fail "TERM is $want_term" "it is '$got'"; fi
    ;;
  esac
  case $case in
  tmux-attach-*)
    got=$(tmux -S "$inner" show -sv escape-time 2>/dev/null)
    if [ "$got" = "$want_escape_time" ]; then pass "escape-time is $want_escape_time ms"
    else fail "escape-time is $want_escape_time ms" "tmux has '$got'"; fi
    ;;
  esac
}

run_sessions() {
  local ask=0 top k

  [ "$term" = kitty ] && [ "$kitty_keys" = 1 ] && ask=1

  # The first screen, the keys one by one, then Esc.
  if start_session keys "$ask"; then
    check_setting
    # Before the cursor: screen shows the answer to its info query on its display.
    if [ "$term" = screen ]; then
      if wait_for 3000 screen_is screen_display_dump 1; then
        pass "keys: the first screen's colours, as screen draws them"
      else fail "keys: the first screen's colours, as screen draws them" "$why"; fi
    fi
    check_cursor
    top=1
    for k in "${key_walk[@]}"; do
      "${term}_key" "$k"
      top=$(step "$top" "$k")
      expect_frame "$top"
      check_screen 5000 "keys: $k shows top line $top" || break
    done
    "${term}_key" Esc
    if check_ending Esc 0 1,1; then
      expect_cleared
      check_screen 3000 "Esc: screen cleared, the prompt at the top-left"
      [ "$ask" = 1 ] && check_flags Esc
    fi
  fi
  "${term}_stop"
  [ "$ask" = 1 ] && check_protocol_log "start to Esc"

  # Ctrl-C: the guide stays, the prompt on a fresh line below the status bar.
  if start_session Ctrl-C "$ask"; then
    "${term}_key" PgDn
    expect_frame 24
    if wait_for 5000 screen_is; then
      "${term}_key" CtrlC
      if check_ending Ctrl-C 130 25,1; then
        expect_frame 24 below 130
        check_screen 3000 "Ctrl-C: the guide left on screen, the prompt below the status bar"
        [ "$ask" = 1 ] && check_flags Ctrl-C
      fi
    else
      fail "Ctrl-C: PgDn" "$why"
    fi
  fi
  "${term}_stop"
  [ "$ask" = 1 ] && check_protocol_log "start to Ctrl-C"

  # A larger xterm: the block at the top-left, the rest in the terminal's own colours, before
  # and after Esc.
  [ "$term" = xterm ] || return 0
  xterm_size=90x30
  if start_session larger 0; then
    "${term}_key" Esc
    if check_ending "larger: Esc" 0 1,1; then
      expect_cleared
      check_screen 3000 "larger: Esc: the block cleared, the rest as it was"
    fi
  fi
  "${term}_stop"
  xterm_size=80x25
}

# The programs case $1 needs, and the terminal functions it runs with.
case_setup() {
  local needs=()
  term=${1%%-*} want_term=tmux-256color tmux_options=()
  case $1 in
  tmux) needs=(tmux) ;;
  tmux-screen) needs=(tmux) want_term=screen tmux_options=(set -g default-terminal screen \;) ;;
  tmux-attach-esc*)
    term=attach needs=(tmux) want_escape_time=${1#tmux-attach-esc}
    tmux_options=(set -s escape-time "$want_escape_time" \;)
    ;;
  screen) needs=(screen tmux) ;;
  xterm-dark) needs=(xterm Xvfb xdotool import) xterm_bg='#1d2733' xterm_fg='#d0d0d0' ;;
  xterm-white) needs=(xterm Xvfb xdotool import) xterm_bg='#ffffff' xterm_fg='#000000' ;;
  kitty) needs=(kitty Xvfb xdotool "$py") ;;
  vte) needs=(Xvfb xdotool "$py") ;;
  esac
  colours_var=${term}_colours
  colours=${!colours_var:-0}
  for p in "${needs[@]}"; do
    command -v "$p" >/dev/null || { fail "start" "$p is not installed (scripts/deps.sh test installs it)"; return 1; }
  done
  for f in start key dump cursor stop; do
    declare -F "${term}_$f" >/dev/null || { fail "start" "no function ${term}_$f"; return 1; }
  done
}

# One case in a subshell of its own: its servers end with it, whatever happens.
run_case() {
  case=$1
  cdir=$scratch/$case
  mkdir -p "$cdir"
  export SCREENDIR=$cdir/screens
  mkdir -m 700 "$SCREENDIR"
  trap cleanup_case EXIT
  local t0
  t0=$(now_ms)
  case_setup "$case" && run_sessions
  echo "--    $case: $(($(now_ms) - t0)) ms"
  echo "$passed $failed" >"$cdir/tally"
}

t_all=$(now_ms)
total_passed=0 total_failed=0
for c in "${cases[@]}"; do
  (run_case "$c")
  if read -r p f 2>/dev/null <"$scratch/$c/tally"; then
    total_passed=$((total_passed + p)) total_failed=$((total_failed + f))
  else
    echo "FAIL  $c: the case ended before its checks did"
    total_failed=$((total_failed + 1))
  fi
done
echo "$total_passed passed, $total_failed failed ($(($(now_ms) - t_all)) ms)"
# What the terminals logged and dumped, for a failure to be looked into.
if [ "$total_failed" -gt 0 ]; then echo "run.sh: logs and screens kept in $scratch"; else rm -rf "$scratch"; fi
[ "$total_failed" -eq 0 ]
