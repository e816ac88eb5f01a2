# shellcheck shell=bash disable=SC2154 # case, cdir, here, now_ms and the terminal's functions are the runner's
# The checks: one line each ("ok" or "FAIL", the case, what was checked), the waits they poll
# with, and the sessions every case runs (run_sessions). A check waits for what it expects
# until a deadline; no fixed sleep stands in for one.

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

has() { declare -F "$1" >/dev/null; }

# The screen as the terminal's dump gives it is the one in $cdir/expect; $1 overrides how much
# colour the dump is held to.
screen_is() {
  if ! term_dump "$cdir/cells" 2>/dev/null; then
    why="no screen from the terminal"
    return 1
  fi
  why=$(awk -v strict="${1:-$term_colours}" -f "$here/cells/compare.awk" "$cdir/expect" "$cdir/cells")
}

pixels_are() { why=$(term_pixels "$cdir/expect" "$expect_cursor"); }
# How long a screenshot may take before it is ended and taken again; a pixel check has room
# for one such.
shot_limit_ms=3000

# Checks $cdir/expect on the terminal (within $1 ms) under the name $2: its dump, then its pixels
# where it has them. Returns 1 when the text was not there.
check_screen() {
  local limit=$1 name=$2
  shot_passed=0
  if ! wait_for "$limit" screen_is; then
    fail "$name" "$why"
    return 1
  fi
  pass "$name"
  if has term_pixels; then
    if wait_for $((2000 + shot_limit_ms)) pixels_are; then
      pass "$name: its pixels"
      shot_passed=1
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
  [ "${term_esc_after:-0}" = 1 ] && : >"$dir/key.wanted"
  term_start "$dir" "$size" "$ask" && return 0
  fail "$name: start" "$case did not start; $(tail -qn 3 "$dir"/*.log "$cdir"/*.log 2>/dev/null |
    tr '\n' ' ')"
  return 1
}

# The terminal's size when the reader started, as session.sh wrote it: the size asked for.
check_size() {
  local size=$1 got
  has term_files && term_files "$dir"
  got=$(cat "$dir/size" 2>/dev/null) || return 0
  check_value "$2: the reader started at $size" "${size#*x} ${size%x*}" "$got"
}

start_session() {
  local name=$1
  start_term "$@" || return 1
  expect_frame 1
  check_screen 30000 "$name: the first screen" && keep_shot "$name" && check_size "$2" "$name"
}

# With TUMBLEDOC_REAL_SHOTS naming a folder, the screenshot that passed the last pixel check is
# copied there as CASE.$1.ppm (scripts/make-picture.sh makes the README's picture from one).
keep_shot() {
  [ -n "${TUMBLEDOC_REAL_SHOTS:-}" ] && [ "$shot_passed" = 1 ] && [ -f "$cdir/shot.ppm" ] ||
    return 0
  cp "$cdir/shot.ppm" "$TUMBLEDOC_REAL_SHOTS/$case.$1.ppm" ||
    fail "$1: its screenshot kept" "cannot write to $TUMBLEDOC_REAL_SHOTS"
  return 0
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

# After the reader's ending: Esc typed at the shell reaches it as the one byte ESC, as it did
# before the reader, not in the reader's keyboard mode (CSI 27 u).
check_key_after() {
  local name="$1: Esc at the shell after the reader is ESC"
  term_key Esc
  if ! wait_file "$dir/key" 5000; then
    fail "$name" "no key reached the shell within 5 s"
    return
  fi
  check_value "$name" '^[' "$(cat "$dir/key")"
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
      [ "${term_esc_after:-0}" = 1 ] && check_key_after Esc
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
