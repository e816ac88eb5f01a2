#!/usr/bin/env bash
# The Windows build on Wine's console, acceptance as a user sees it: tumbledoc.exe run by `wine`
# in an 80x25 tmux pane (tmux with a socket of its own, no configuration, escape-time 0), keys
# typed with send-keys, the screen read back with capture-pane -e, text and colours. Around the
# reader runs console_session.exe, the shell's part: it starts the reader in the same console,
# records its exit status, the console's modes and cursor before and after, where the cursor was
# left and when the reader ended, and resizes the console on request. The sessions: the first
# screen, every key and keys typed ahead, then Esc (three times, for its time); Ctrl-C; a pane
# too small from the start; the window resized while the reader runs. One line per check, then
# "N passed, N failed"; the status is non-zero when any check failed. Every wait polls until the
# screen is as expected or a deadline passes.
#
#   tests/windows/wine_case.sh --exe TUMBLEDOC.EXE --session CONSOLE_SESSION.EXE
#
# Wine gets a prefix of its own in a scratch directory (wineboot makes it first, in a few
# seconds) and a wineserver kept for the run, ended at the end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

exe='' session=''
while [ $# -gt 0 ]; do
  case $1 in
  --exe) exe=${2:-}; shift 2 || exit 2 ;;
  --session) session=${2:-}; shift 2 || exit 2 ;;
  -h | --help) sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  *) echo "wine_case.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for f in "$exe" "$session"; do
  [ -f "$f" ] || { echo "wine_case.sh: no program at '$f'" >&2; exit 2; }
done
exe=$(realpath "$exe") session=$(realpath "$session")
for p in wine wineboot wineserver tmux; do
  command -v "$p" >/dev/null || { echo "wine_case.sh: $p is not installed" >&2; exit 2; }
done

export LC_ALL=C.UTF-8 WINEDEBUG=-all
# No .NET or HTML engine for the prefix: the reader needs neither, and they are not there to get.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY TMUX
scratch=$(mktemp -d /tmp/tumbledoc-wine.XXXXXX)
export WINEPREFIX=$scratch/prefix
sock=$scratch/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
  if [ "$failed" -eq 0 ]; then rm -rf "$scratch"; else echo "wine_case.sh: screens kept in $scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

passed=0 failed=0
pass() {
  echo "ok    wine: $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  wine: $1: $2"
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

# ---- what the reader must show ----------------------------------------------------------------

fact() { sed -n "s/.*$1 = \([0-9]*\);.*/\1/p" "$root/tests/support/guide_facts.h"; }
fact_text() { sed -n "s/.*$1\[\] = \"\(.*\)\";.*/\1/p" "$root/tests/support/guide_facts.h"; }
last_top=$(fact kLastTop) page=$(fact kPageRows)
title=$(fact_text kTitle) status=$(fact_text kStatus)
mapfile -t doc <"$root/document/guide.txt"
rep() {
  local s='' i
  for ((i = 0; i < $2; i++)); do s+=$1; done
  printf '%s' "$s"
}
# A cell's colours as two characters, foreground then background: 0-9 and a-f for the palette,
# d for the terminal's default. Wine's console draws the attribute 0x07 in the terminal's
# default colours and every other attribute as palette colours, so the light grey on black of
# the text and of a cleared screen reads "dd", the bars' black on light grey "07".
bar_cls="$(rep 07 79)dd" text_cls=$(rep dd 80) any_cls=$(rep .. 80)
row() { printf '%-80.80s|%s\n' "$1" "$2"; }

# The reader at top line $1; with $2, as the Ctrl-C ending leaves it: a row higher, the line
# "$2" below the status bar.
expect_frame() {
  local top=$1 y
  {
    [ -n "${2:-}" ] || row "$title" "$bar_cls"
    for ((y = 0; y < page; y++)); do row "   ${doc[top + y]}" "$text_cls"; done
    row "$status" "$bar_cls"
    [ -n "${2:-}" ] && row "$2" "$any_cls"
  } >"$dir/expect"
}

# Cleared, with console_session's line at the top-left.
expect_cleared() {
  local y
  {
    row "rc=0x0" "$text_cls"
    for ((y = 2; y <= 25; y++)); do row "" "$text_cls"; done
  } >"$dir/expect"
}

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
# Down at the last screen and Up at the first must not move: the key after shows it.
key_walk=(PgDn PgDn Up Down End Down Up PgUp Home Up Down PgUp)

# ---- the console ------------------------------------------------------------------------------

# tmux sends Home and End as CSI 1 ~ and CSI 4 ~, which Wine's console reads as no key at all;
# it knows them as CSI H and CSI F, as xterm sends them.
declare -A keys=([PgDn]=NPage [PgUp]=PPage [Up]=Up [Down]=Down [Esc]=Escape [CtrlC]=C-c)
declare -A literal=([Home]=$'\e[H' [End]=$'\e[F')
press() {
  if [ -n "${literal[$1]:-}" ]; then tmux -S "$sock" send-keys -t "$name" -l "${literal[$1]}"
  else tmux -S "$sock" send-keys -t "$name" "${keys[$1]}"; fi
}

# The pane as "text|colours" rows, 80 cells each; a cell tmux leaves out (an erased blank at the
# end of a row) is a blank in the default colours.
dump() {
  tmux -S "$sock" capture-pane -t "$name" -p -e 2>/dev/null | awk '
    function sgr(s,   p, k, i, v) {
      if (s == "") s = "0"
      k = split(s, p, ";")
      for (i = 1; i <= k; i++) {
        v = p[i] + 0
        if (v == 0) { fg = "d"; bg = "d" }
        else if (v >= 30 && v <= 37) fg = v - 30
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = v - 40
        else if (v == 49) bg = "d"
        else if (v >= 90 && v <= 97) fg = substr("89abcdef", v - 89, 1)
        else if (v >= 100 && v <= 107) bg = substr("89abcdef", v - 99, 1)
      }
    }
    BEGIN { fg = "d"; bg = "d" }
    NR <= 25 {
      line = $0; text = ""; cls = ""; n = 0
      while (line != "" && n < 80) {
        if (match(line, /^\033\[[0-9;]*m/)) {
          sgr(substr(line, 3, RLENGTH - 3)); line = substr(line, RLENGTH + 1); continue
        }
        if (match(line, /^\033[^a-zA-Z]*[a-zA-Z]/)) { line = substr(line, RLENGTH + 1); continue }
        text = text substr(line, 1, 1); cls = cls fg bg; line = substr(line, 2); n++
      }
      for (; n < 80; n++) { text = text " "; cls = cls "dd" }
      print text "|" cls
    }' >"$dir/cells"
}

# The pane shows $dir/expect: the text of every cell, and its colours where they are given; with
# expect_cols set, in that many columns only (the rest being what the console no longer has).
expect_cols=80
screen_is() {
  dump || { why="no screen from tmux"; return 1; }
  why=$(awk -F'|' -v cols="$expect_cols" '
    NR == FNR { want[FNR] = $0; rows = FNR; next }
    { got[FNR] = $0 }
    END {
      for (r = 1; r <= rows; r++) {
        split(want[r], w, "|"); split(got[r], g, "|")
        for (c = 1; c <= cols; c++) {
          wt = substr(w[1], c, 1); gt = substr(g[1], c, 1)
          wc = substr(w[2], 2 * c - 1, 2); gc = substr(g[2], 2 * c - 1, 2)
          if (wt != gt || (wc != ".." && wc != gc)) {
            printf "row %d, column %d: \"%s\" in %s, not \"%s\" in %s; the row reads \"%s\"",
              r, c, gt, gc, wt, wc, substr(g[1], 1, 60)
            exit
          }
        }
      }
    }' "$dir/expect" "$dir/cells")
  [ -z "$why" ]
}

check_screen() {
  if wait_for "$1" screen_is; then pass "$2"; else fail "$2" "$why"; fi
}

# A session: console_session.exe starting the reader in a pane of $2 x $3 cells.
start_session() {
  name=$1 dir=$scratch/$1
  mkdir -p "$dir"
  tmux -S "$sock" new-session -d -s "$name" -x "$2" -y "$3" \
    "wine '$session' '$dir/result' '$exe' 2>'$dir/wine.log'; exec sleep 300"
}

# After an ending: the status console_session saw ($2, hex), the console's modes and cursor as
# they were before, and the cursor where the ending leaves it ($3, row,column).
result() { sed -n "s/^$1 \([^\r]*\).*/\1/p" "$dir/result"; }
check_ending() {
  local what=$1
  result_there() { [ -s "$dir/result" ]; }
  if ! wait_for 5000 result_there; then
    fail "$what: ended" "the reader had not ended 5 s after the key"
    return 1
  fi
  if [ "$(result rc)" = "$2" ]; then pass "$what: exit status 0x$2"
  else fail "$what: exit status 0x$2" "it was 0x$(result rc)"; fi
  if [ "$(result before)" = "$(result after)" ]; then
    pass "$what: console modes and cursor put back ($(result after))"
  else fail "$what: console modes and cursor put back" "$(result before) before, $(result after) after"; fi
  if [ "$(result at)" = "$3" ]; then pass "$what: the cursor left at row,column $3"
  else fail "$what: the cursor left at row,column $3" "it was left at $(result at)"; fi
}

# ---- the checks -------------------------------------------------------------------------------

t_all=$(now_ms)
t0=$(now_ms)
if ! timeout 120 wineboot -i >"$scratch/wineboot.log" 2>&1; then
  fail "the Wine prefix" "wineboot failed: $(tail -n 3 "$scratch/wineboot.log" | tr '\n' ' ')"
  echo "$passed passed, $failed failed"
  exit 1
fi
wineserver -p  # kept until the end, so that each session starts at once
echo "--    the Wine prefix made in $(($(now_ms) - t0)) ms"
tmux -S "$sock" -f /dev/null start-server \; set -g status off \; set -s escape-time 0

# The first screen, every key, then Esc.
start_session keys 80 25
expect_frame 1
check_screen 30000 "the first screen: text and colours"
at=$(tmux -S "$sock" display -t keys -p '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}')
if [ "$at" = 25,1 ]; then pass "the cursor waits at row 25, column 1"
else fail "the cursor waits at row 25, column 1" "it is at row,column $at"; fi
top=1
for k in "${key_walk[@]}"; do
  press "$k"
  top=$(step "$top" "$k")
  expect_frame "$top"
  check_screen 5000 "$k shows top line $top"
done
# Keys typed ahead, in one burst: a character with another byte waiting behind it takes that
# byte as its second, so "x" then "I" (73) is PgUp; "x" then Esc does not end it; a letter ahead
# of PgDn takes the PgDn's 0 and leaves its scan code to a pass of its own, which does nothing.
# The Down after them shows both did nothing.
ahead=("PgDn" "x|xI" "x|x"$'\e' "x|a"$'\e[6~' "Down")
ahead_top=(24 1 1 1 2)
for i in "${!ahead[@]}"; do
  k=${ahead[$i]}
  if [[ $k == x\|* ]]; then tmux -S "$sock" send-keys -t "$name" -l "${k#x|}"
  else press "$k"; fi
  expect_frame "${ahead_top[$i]}"
  check_screen 5000 "typed ahead: $(printf '%q' "${k#x|}") shows top line ${ahead_top[$i]}"
done

# Esc: the time from the key to the reader's end, taken on three sessions, the best counting: a
# busy machine only ever adds to it, and a reader that waited the 40 ms a terminal needs to tell
# Esc from a key's sequence could never come in under that.
esc_times=()
esc_key() {
  local t_key
  t_key=$(now_ms)
  press Esc
  check_ending "$1" 0 1,1 || return 1
  esc_times+=($(($(result ended) - t_key)))
}
if esc_key Esc; then
  expect_cleared
  check_screen 3000 "Esc: the screen cleared to light grey on black, the cursor top-left"
fi
for n in 2 3; do
  start_session "esc-$n" 80 25
  expect_frame 1
  if wait_for 10000 screen_is; then esc_key "Esc, again ($n)"
  else fail "Esc, again ($n): the first screen" "$why"; fi
done
best=$(printf '%s\n' "${esc_times[@]}" 999999 | sort -n | head -1)
if ((best < 40)); then pass "Esc to exit without a wait: ${esc_times[*]} ms"
else fail "Esc to exit without a wait (under 40 ms)" "it took ${esc_times[*]} ms"; fi

# Ctrl-C: the guide left on screen, the prompt on a fresh line below the status bar, the end a
# Ctrl-C brings on Windows (STATUS_CONTROL_C_EXIT).
start_session ctrl-c 80 25
expect_frame 1
if wait_for 10000 screen_is; then
  press PgDn
  expect_frame $((1 + page))
  check_screen 5000 "Ctrl-C: PgDn first"
  press CtrlC
  if check_ending Ctrl-C C000013A 25,1; then
    expect_frame $((1 + page)) "rc=0xC000013A"
    check_screen 3000 "Ctrl-C: the guide left on screen, the prompt below the status bar"
  fi
else
  fail "Ctrl-C: the first screen" "$why"
fi

# The line a 70x20 window shows.
expect_too_small() {
  {
    row "tumbledoc needs a terminal of 80x25, not 70x20; Esc quits." "$any_cls"
    for ((y = 2; y <= 20; y++)); do row "" "$any_cls"; done
  } >"$dir/expect"
}

# A window too small from the start: the line naming both sizes; keys are still read, and Esc
# clears it.
start_session small 70 20
expect_too_small
check_screen 10000 "too small: the line naming the size needed and the size there"
press PgDn
press End
press Esc
if check_ending "too small: Esc" 0 1,1; then
  {
    row "rc=0x0" "$(rep dd 70)$(rep .. 10)"
    for ((y = 2; y <= 20; y++)); do row "" "$(rep dd 70)$(rep .. 10)"; done
  } >"$dir/expect"
  check_screen 3000 "too small: Esc clears the window"
fi

# The window made smaller and larger while the reader runs, by console_session as a user's
# resizing would (Wine's console takes no size from the pane once it runs): each buffer-size
# event brings the line or the screen, and keys typed meanwhile count.
resize_to() {
  echo "$1 $2" >"$dir/result.size.part" && mv "$dir/result.size.part" "$dir/result.size"
}
start_session resize 80 25
expect_frame 1
if wait_for 10000 screen_is; then
  resize_to 70 20
  expect_too_small
  expect_cols=70
  check_screen 2000 "resized to 70x20: the line naming the size needed and the size there"
  expect_cols=80
  press PgDn
  press PgDn
  resize_to 80 25
  expect_frame $((1 + 2 * page))
  check_screen 2000 "resized back to 80x25: the screen as the two PgDn left it"
  press Esc
  check_ending "resized: Esc" 0 1,1
else
  fail "resized: the first screen" "$why"
fi

echo "--    wine: $(($(now_ms) - t_all)) ms"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
