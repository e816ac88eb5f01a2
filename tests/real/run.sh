#!/usr/bin/env bash
# The acceptance checks on real terminals: each case runs the real binary in one terminal, keys
# typed as a user types them, the screen read back from the terminal itself. One line per check,
# then "N passed, N failed"; the status is non-zero when any check failed. Every wait polls the
# terminal until it shows what is expected or a deadline passes.
#
#   tests/real/run.sh [--bin BINARY] [CASE...]   run the cases (default: all, or those in
#                                                TUMBLEDOC_REAL_TERMINALS)
#   tests/real/run.sh --list                     the cases, one a line: name, then what it is
#   tests/real/run.sh --packages [CASE...]       the Debian packages the cases need
#
# A terminal is one file in tests/real/terminals/: lines "# case NAME WHAT" name its cases and
# "# packages ..." what it needs; sourced for one of its cases (in $case), it defines
#   term_start DIR SIZE ASK  start the terminal at SIZE (80x25, or term_larger) running
#                            "session.sh DIR BINARY ASK" (its files and logs in DIR); status 1
#                            when it could not
#   term_key KEY             type PgDn, PgUp, Home, End, Up, Down, Esc or CtrlC as a user does
#   term_dump FILE           the screen as cells.awk writes it
#   term_stop                end the terminal
# and where it can
#   term_colours             how much colour its dump gives, as compare.awk's strict (default 0)
#   term_cursor              print "row,column" of its cursor
#   term_pixels EXPECT CURSOR  check its pixels against EXPECT (compare.awk's form), the cell at
#                            CURSOR left out; print the first difference and fail
#   term_larger              a size larger than 80x25 to check the block in, before and after Esc
#   term_ask=1               it has the kitty keyboard protocol: check the push and the pop
#   term_checks              more checks once the first screen is there (pass and fail)
#   term_after WHAT          more checks once the terminal of session WHAT has ended
#   term_files DIR           bring the session's files into DIR, where the session runs apart
#   term_esc_rc, term_ctrlc_rc  the status its session shows after Esc and after Ctrl-C, where
#                            the reader is no Linux program (default 0 and 130)
#   term_ctrlc               the Ctrl-C session itself, where a break does not end the reader
# Its state is in variables of its own: what run.sh keeps is in the names the functions above
# use (case, dir, cdir, root, here, bin, py) and those of the checks.
#
# Each case has a scratch directory, sockets and servers of its own, so that cases run side by
# side (ctest -L real -j). With --bin (as ctest gives it) the packages are taken as installed by
# scripts/deps.sh; without it they are installed and the binary is built into build/ when
# missing. A terminal that cannot start is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# The cases, from the terminals' files: "NAME FILE WHAT" a line.
case_table() {
  local f
  for f in "$here"/terminals/*.sh; do
    sed -n "s|^# case \([^ ]*\) *\(.*\)|\1 $f \2|p" "$f"
  done
}
declare -A case_file=()
all_cases=()
while read -r name file _; do
  case_file[$name]=$file
  all_cases+=("$name")
done < <(case_table)

bin="" mode=run
while [ $# -gt 0 ]; do
  case $1 in
  --bin) bin=${2:-}; shift 2 || exit 2 ;;
  --bin=*) bin=${1#--bin=}; shift ;;
  --list) mode=list; shift ;;
  --packages) mode=packages; shift ;;
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
    echo
    echo "Cases:"
    case_table | while read -r name _ what; do printf '  %-20s %s\n' "$name" "$what"; done
    exit 0
    ;;
  -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
if [ $# -gt 0 ]; then cases=("$@")
elif [ "$mode" = run ]; then read -ra cases <<<"${TUMBLEDOC_REAL_TERMINALS:-${all_cases[*]}}"
else cases=("${all_cases[@]}"); fi
for c in "${cases[@]}"; do
  [ -n "${case_file[$c]:-}" ] || { echo "run.sh: no case '$c' (${all_cases[*]})" >&2; exit 2; }
done

case $mode in
list)
  case_table | while read -r name _ what; do echo "$name $what"; done
  exit 0
  ;;
packages)
  for c in "${cases[@]}"; do sed -n 's/^# packages //p' "${case_file[$c]}"; done | tr ' ' '\n' |
    sed '/^$/d' | sort -u
  exit 0
  ;;
esac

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
export LC_ALL=C.UTF-8
# The helpers share a module; its compiled form is not left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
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
# Check $1 passes when $3 is $2.
check_value() {
  if [ "$3" = "$2" ]; then pass "$1"; else fail "$1" "it is '$3'"; fi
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

# The guide's fixed values, as the C++ tests have them.
facts=$root/tests/support/guide_facts.h
fact_number() { sed -n "s/.* $1 = \([0-9]*\);.*/\1/p" "$facts"; }
fact_text() { sed -n "s/.* $1\[\] = \"\(.*\)\";.*/\1/p" "$facts"; }
last_top=$(fact_number kLastTop) page=$(fact_number kPageRows) text_column=$(fact_number kTextColumn)
title=$(fact_text kTitle) status=$(fact_text kStatus)
mapfile -t doc <"$root/document/guide.txt"
rep() { printf "%$2s" '' | tr ' ' "$1"; }
margin=$(rep ' ' $((text_column - 1)))
# The bars end in a cell the reader never writes (on the PC the last cell of row 25 would scroll
# the screen), cleared to the normal attribute: black like the rest of the block.
bar_cls="$(rep B 79)C" text_cls="$(rep M $((text_column - 1)))$(rep T $((81 - text_column)))"
any_cls=$(rep A 80) clear_cls=$(rep C 80)
row() { printf '%-80.80s|%s\n' "$1" "$2"; }

# The reader at top line $1, its cursor at the start of row 25; with $2 = below, as an abrupt
# end leaves it: moved up a row for the shell's prompt, which prints "rc=N" on the fresh row 25.
expect_cursor=
expect_frame() {
  local top=$1 y
  {
    [ "${2:-}" = below ] || row "$title" "$bar_cls"
    for ((y = 0; y < page; y++)); do row "$margin${doc[top + y]}" "$text_cls"; done
    row "$status" "$bar_cls"
    [ "${2:-}" = below ] && row "rc=$3" "$any_cls"
  } >"$cdir/expect"
  expect_cursor=25,1
  [ "${2:-}" = below ] && expect_cursor=25,$((${#3} + 4))
}

# After Esc: the screen cleared to light grey on black, the shell's "rc=0" at the top-left.
expect_cleared() {
  local y shown="rc=$term_esc_rc"
  {
    row "$shown" "$(rep A ${#shown})$(rep C $((80 - ${#shown})))"
    for ((y = 2; y <= 25; y++)); do row "" "$clear_cls"; done
  } >"$cdir/expect"
  expect_cursor=1,$((${#shown} + 1))
}

# PgDn, End, Home, Down and Up as the README has them, from top line $1.
step() {
  local top=$1
  case $2 in
  Down) ((top < last_top)) && top=$((top + 1)) ;;
  Up) ((top > 1)) && top=$((top - 1)) ;;
  PgDn) top=$((top + page > last_top ? last_top : top + page)) ;;
  PgUp) top=$((top - page < 1 ? 1 : top - page)) ;;
  Home) top=1 ;;
  End) top=$last_top ;;
  esac
  echo "$top"
}
# Down at the last screen and Up at the first must not move, PgDn a row short of the last
# screen and PgUp a row below the first stop there: the key after shows it.
key_walk=(PgDn PgDn Up Down End Down Up PgDn Up PgUp Home Up Down PgUp)

# ---- the checks ---------------------------------------------------------------------------

has() { declare -F "$1" >/dev/null; }

# The screen as the terminal's dump gives it is the one in $cdir/expect; $1 overrides how much
# colour the dump is held to.
screen_is() {
  if ! term_dump "$cdir/cells" 2>/dev/null; then
    why="no screen from the terminal"
    return 1
  fi
  why=$(awk -v strict="${1:-$term_colours}" -f "$here/compare.awk" "$cdir/expect" "$cdir/cells")
}

pixels_are() { why=$(term_pixels "$cdir/expect" "$expect_cursor"); }

# Checks $cdir/expect on the terminal (within $1 ms) under the name $2: its dump, then its pixels
# where it has them. Returns 1 when the text was not there.
check_screen() {
  local limit=$1 name=$2
  if ! wait_for "$limit" screen_is; then
    fail "$name" "$why"
    return 1
  fi
  pass "$name"
  if has term_pixels; then
    if wait_for 2000 pixels_are; then pass "$name: its pixels"
    else fail "$name: its pixels" "$why"; fi
  fi
}

# The cursor at row 25, column 1, where the terminal tells where its cursor is.
check_cursor() {
  has term_cursor || return 0
  check_value "the cursor waits at row 25, column 1" 25,1 "$(term_cursor)"
}

# The terminal started for session $1 at size $2, with ask $3, in $dir.
start_term() {
  local name=$1 size=$2 ask=$3
  dir=$cdir/$name
  mkdir -p "$dir"
  term_start "$dir" "$size" "$ask" && return 0
  fail "$name: start" "$case did not start; $(tail -qn 3 "$dir"/*.log "$cdir"/*.log 2>/dev/null |
    tr '\n' ' ')"
  return 1
}

start_session() {
  local name=$1
  start_term "$@" || return 1
  expect_frame 1
  check_screen 30000 "$name: the first screen"
}

session_ended() {
  has term_files && term_files "$dir"
  [ -s "$dir/rc" ]
}

# After an ending: the status the shell saw, the terminal's modes as the shell had them, and
# where the terminal says the reader left the cursor (row,column $3).
check_ending() {
  local name=$1 want=$2
  if ! wait_for 5000 session_ended; then
    fail "$name: exit status $want" "the reader had not ended 5 s after the key"
    return 1
  fi
  check_value "$name: exit status $want" "$want" "$(cat "$dir/rc")"
  if [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ]; then pass "$name: terminal modes restored"
  else fail "$name: terminal modes restored" "they were $(cat "$dir/before"), are $(cat "$dir/after")"; fi
  check_value "$name: the terminal reports the cursor at row,column $3" "$3" "$(cat "$dir/cursor" 2>/dev/null)"
}

# The answer to "CSI ? u" after an ending: the keyboard protocol's flags back at 0.
check_flags() {
  local reply
  wait_file "$dir/flags" 5000
  reply=$(cat -v "$dir/flags" 2>/dev/null)
  if [[ $reply == *'^[[?0u'* ]]; then pass "keyboard protocol: flags popped after $1 (CSI ? 0 u)"
  else fail "keyboard protocol: flags popped after $1 (CSI ? 0 u)" "the terminal answered '$reply'"; fi
}

# The first screen, every key of the walk, then Esc; Ctrl-C after a PgDn; on a terminal that
# can be larger than 80x25, the first screen and Esc there.
run_sessions() {
  local ask=${term_ask:-0} top k

  if start_session keys 80x25 "$ask"; then
    has term_checks && term_checks
    check_cursor
    top=1
    for k in "${key_walk[@]}"; do
      term_key "$k"
      top=$(step "$top" "$k")
      expect_frame "$top"
      check_screen 5000 "keys: $k shows top line $top" || break
    done
    term_key Esc
    if check_ending Esc "$term_esc_rc" 1,1; then
      expect_cleared
      check_screen 3000 "Esc: screen cleared, the prompt at the top-left"
      [ "$ask" = 1 ] && check_flags Esc
    fi
  fi
  term_stop
  has term_after && term_after "start to Esc"

  # Ctrl-C: the guide stays, the prompt on a fresh line below the status bar; or what the
  # terminal's own term_ctrlc checks, where the host's break handling is not a signal.
  if has term_ctrlc; then
    term_ctrlc
  else
    if start_session Ctrl-C 80x25 "$ask"; then
      term_key PgDn
      expect_frame $((1 + page))
      if wait_for 5000 screen_is; then
        term_key CtrlC
        if check_ending Ctrl-C "$term_ctrlc_rc" 25,1; then
          expect_frame $((1 + page)) below "$term_ctrlc_rc"
          check_screen 3000 "Ctrl-C: the guide left on screen, the prompt below the status bar"
          [ "$ask" = 1 ] && check_flags Ctrl-C
        fi
      else
        fail "Ctrl-C: PgDn" "$why"
      fi
    fi
    term_stop
  fi
  has term_after && term_after "start to Ctrl-C"

  # The block at the top-left, the rest in the terminal's own colours, before and after Esc.
  [ -n "${term_larger:-}" ] || return 0
  if start_session larger "$term_larger" 0; then
    term_key Esc
    if check_ending "larger: Esc" "$term_esc_rc" 1,1; then
      expect_cleared
      check_screen 3000 "larger: Esc: the block cleared, the rest as it was"
    fi
  fi
  term_stop
}

# What a case started and has not ended: the functions in at_exit, then the processes in pids.
at_exit=() pids=()
cleanup_case() {
  local f p
  for f in "${at_exit[@]}"; do "$f"; done
  for p in "${pids[@]}"; do end_process "$p"; done
}

# The packages case $1's file names, each checked for.
check_packages() {
  local p missing=() packages
  read -ra packages < <(sed -n 's/^# packages //p' "${case_file[$1]}" | tr '\n' ' ')
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  fail start "not installed: ${missing[*]} (scripts/deps.sh test installs them)"
  return 1
}

# One case in a subshell of its own: its terminal's functions and servers end with it.
run_case() {
  case=$1
  cdir=$scratch/$case
  mkdir -p "$cdir"
  trap cleanup_case EXIT
  local t0 f
  t0=$(now_ms)
  term_colours=0 term_esc_rc=0 term_ctrlc_rc=130
  # shellcheck source=/dev/null
  if check_packages "$case" && . "${case_file[$case]}"; then
    for f in term_start term_key term_dump term_stop; do
      has $f || fail start "${case_file[$case]} defines no $f"
    done
    [ "$failed" -eq 0 ] && run_sessions
  fi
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
