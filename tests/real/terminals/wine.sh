# shellcheck shell=bash disable=SC2154 # root, here, bin, cdir, dir, page and the checks are the harness's
# case wine  the Windows build on Wine's console, in a tmux pane: its screen, keys, endings and sizes
# packages wine64 wine g++-mingw-w64-x86-64-posix googletest tmux
# tumbledoc.exe run by wine in a tmux pane of the case's own, under console_session.exe, the
# Windows side's session.sh: it runs the reader in the same console and writes the same files,
# the console's modes and cursor where that has stty's, the status as Windows gives it. The exe is --bin
# when that is a Windows program (the CI stage gives the zip's); otherwise the one of the
# Windows build in TUMBLEDOC_WIN_BUILD (build-win/ by default), configured with the toolchain
# file when missing and brought up to date, console_session.exe always from there. Wine has a
# prefix of its own in the case's scratch directory, kept up for the case by an idle program.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=3
term_esc_rc=0x0 term_ctrlc_rc=0xC000013A
export WINEPREFIX=$cdir/prefix WINEDEBUG=-all
# No .NET or HTML engine for the prefix: the reader needs neither, and they are not there to get.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

# An idle Windows program kept running for the case, cmd.exe reading a pipe: as the first program
# in the prefix it makes it, and while it runs the prefix's server and services stay up. (A
# session that started while they were shutting down, once the program that made the prefix had
# ended, lost its keys for seconds on end.) The prefix is there when the file it is asked to
# write is. Now and then a new prefix cannot load kernel32.dll (seen on a busy machine): a
# second, fresh one is made then.
wine_idle() {
  local try
  # The file written, or the program gone (a zombie until this shell reaps it).
  idle_settled() {
    [ -s "$cdir/ready" ] || [ ! -e "/proc/$idle_pid" ] ||
      grep -q '^[0-9]* (.*) Z' "/proc/$idle_pid/stat" 2>/dev/null
  }
  mkfifo "$cdir/idle.fifo" || return 1
  for try in 1 2; do
    (cd "$cdir" && exec wine cmd.exe <idle.fifo >>idle.log 2>&1) &
    idle_pid=$!
    pids+=("$idle_pid")
    exec {idle_fd}>"$cdir/idle.fifo"
    echo 'echo up>ready' >&"$idle_fd"
    wait_for 60000 idle_settled
    [ -s "$cdir/ready" ] && return 0
    echo "the prefix was not made ($try)" >>"$cdir/idle.log"
    exec {idle_fd}>&-
    end_process "$idle_pid"
    wine_end
    rm -rf "$WINEPREFIX"
  done
  return 1
}
wine_end() { wineserver -k >/dev/null 2>&1; }

# The prefix, then $win_exe and $win_session, built where they must be; once a case.
wine_ready=''
wine_up() {
  local build=${TUMBLEDOC_WIN_BUILD:-$root/build-win} log=$cdir/build.log targets=(console_session)
  [ "$wine_ready" = no ] && return 1
  [ -n "$wine_ready" ] && return 0
  wine_ready=no
  at_exit+=(wine_end)
  wine_idle || return 1
  if [ "$(head -c 2 "$bin")" = MZ ]; then win_exe=$bin
  else win_exe=$build/tumbledoc.exe targets+=(tumbledoc); fi
  win_session=$build/tests/console_session.exe
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DTUMBLEDOC_WERROR=ON >"$log" 2>&1 || return 1
  fi
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >>"$log" 2>&1 || return 1
  wine_ready=1
}

term_start() {
  wine_up || return 1
  sock=$1/tmux.sock wine_window=$2
  tmux_server "$sock" set -s escape-time 0 \; new-session -d -x "${2%x*}" -y "${2#*x}" \
    "wine '$win_session' '$1' '$win_exe' 2>'$1/wine.log'; exec sleep 300"
}
sock='' esc_at=''
term_key() {
  case $1 in
  # tmux sends Home and End as CSI 1 ~ and CSI 4 ~, which Wine's console reads as no key at
  # all; it knows them as CSI H and CSI F, as xterm sends them.
  Home) tmux -S "$sock" send-keys -l $'\e[H' ;;
  End) tmux -S "$sock" send-keys -l $'\e[F' ;;
  Esc) esc_at=$(now_ms) && tmux_key "$sock" Esc ;;
  *) tmux_key "$sock" "$1" ;;
  esac
}
# The pane's cells as the console means them: Wine draws the attribute 0x07 in the terminal's
# default colours and every other one in palette colours, so a cell in the default colours, or
# one tmux leaves out (an erased blank at the end of a row), is light grey on black. Outside the
# console's window ($wine_window, once resized smaller than the pane) is what the console no
# longer has: left out.
term_dump() {
  tmux_dump "$sock" "$1.pane" || return 1
  awk -v cols="${wine_window%x*}" -v rows="${wine_window#*x}" '{
    text = ""; attrs = ""
    for (c = 1; c <= 80; c++) {
      ch = substr($0, c, 1); a = substr($0, 80 + 2 * c, 2)
      if (FNR > rows || c > cols) { ch = " "; a = "??" }
      else if (a == "??" || a == "dd") a = "70"
      text = text ch; attrs = attrs a
    }
    print text "|" attrs
  }' "$1.pane" >"$1"
}
term_cursor() { tmux_cursor "$sock"; }
term_stop() { [ -z "$sock" ] || tmux -S "$sock" kill-server >/dev/null 2>&1; }

# Keys typed ahead, in one burst: a character with another byte waiting behind it takes that
# byte as its second, so "x" then "I" (73) is PgUp; "x" then Esc does not end it; a letter ahead
# of PgDn takes the PgDn's 0 and leaves its scan code to a pass of its own, which does nothing.
# The Down after them shows both did nothing; the Up brings back the first screen for the keys.
term_checks() {
  local burst tops=(24 1 1 1 2 1) i=0
  for burst in PgDn xI $'x\e' $'a\e[6~' Down Up; do
    case $burst in
    PgDn | Down | Up) term_key "$burst" ;;
    *) tmux -S "$sock" send-keys -l "$burst" ;;
    esac
    expect_frame "${tops[i]}"
    check_screen 5000 "typed ahead: $(printf '%q' "$burst") shows top line ${tops[i]}" || return
    i=$((i + 1))
  done
}

# The time from Esc to the reader's end, on the keys session and two more, the best counting: a
# busy machine only ever adds to it, and a reader that waited the 40 ms a terminal needs to tell
# Esc from a key's sequence could never come in under that.
esc_times=()
esc_time() {
  [ -n "$esc_at" ] && [ -s "$dir/ended" ] && esc_times+=($(($(cat "$dir/ended") - esc_at)))
  esc_at=
}
check_esc_time() {
  local n best
  esc_time
  for n in 2 3; do
    if start_session "Esc-$n" 80x25 0; then
      term_key Esc
      check_ending "Esc ($n)" "$term_esc_rc" 1,1 && esc_time
    fi
    term_stop
  done
  best=$(printf '%s\n' "${esc_times[@]}" 999999 | sort -n | head -n 1)
  if ((best < 40)); then pass "Esc ends it without a wait: ${esc_times[*]} ms"
  else fail "Esc ends it without a wait (under 40 ms)" "it took ${esc_times[*]} ms"; fi
}

# The one line a window of 70x20 shows (or the line $1).
expect_too_small() {
  local y
  {
    row "${1:-tumbledoc needs a terminal of 80x25, not 70x20; Esc quits.}" "$any_cls"
    for ((y = 2; y <= 25; y++)); do row "" "$any_cls"; done
  } >"$cdir/expect"
}

# A window too small from the start: the line naming both sizes; keys are still read, and Esc
# clears the window.
check_too_small() {
  local y
  if start_term small 70x20 0; then
    expect_too_small
    check_screen 30000 "too small: the line naming the size needed and the size there"
    term_key PgDn
    term_key End
    term_key Esc
    if check_ending "too small: Esc" "$term_esc_rc" 1,1; then
      {
        row "rc=$term_esc_rc" "$(rep A 6)$(rep C 64)$(rep A 10)"
        for ((y = 2; y <= 20; y++)); do row "" "$(rep C 70)$(rep A 10)"; done
        for ((y = 21; y <= 25; y++)); do row "" "$any_cls"; done
      } >"$cdir/expect"
      check_screen 3000 "too small: Esc clears the window"
    fi
  fi
  term_stop
}

# The window made smaller and larger while the reader runs, by console_session as a user's
# resizing would (Wine's console takes no size from the pane once it runs): each buffer-size
# event brings the line or the screen, and keys typed meanwhile count.
# console_session removes a request once it has made that size: a request written over one it
# has read and not yet removed would be lost.
# With "window" as $2, the window alone is resized, within the buffer as it is.
resize_to() {
  size_taken() { [ ! -e "$dir/size" ]; }
  wait_for 5000 size_taken
  wine_window=$1
  echo "${1/x/ } ${2-}" >"$dir/size.part" && mv "$dir/size.part" "$dir/size"
}
check_resized() {
  if start_session resized 80x25 0; then
    resize_to 70x20
    expect_too_small
    check_screen 5000 "resized to 70x20: the line naming the size needed and the size there"
    term_key PgDn
    term_key PgDn
    resize_to 80x25
    expect_frame $((1 + 2 * page))
    check_screen 5000 "resized back to 80x25: the screen as the two PgDn left it"
    term_key Esc
    check_ending "resized: Esc" "$term_esc_rc" 1,1
  fi
  term_stop
}

# The console's input taken from the reader while it waits for a key (console_session closes
# every console-input handle it holds, as another program could): it ends with 1 at once, and
# the console's modes are as it found them, for the shell that reads the next line.
check_input_lost() {
  local closed_at took
  if start_session input-lost 80x25 0; then
    : >"$dir/close-input"
    check_ending "console input lost" 0x1 25,1 || return
    closed_at=$(cut -d ' ' -f 2 "$dir/closed" 2>/dev/null)
    took=$(($(cat "$dir/ended") - ${closed_at:-0}))
    if [ -n "$closed_at" ] && ((took < input_lost_limit_ms)); then
      pass "console input lost: the reader ends within $input_lost_limit_ms ms ($took ms)"
    else
      fail "console input lost: the reader ends within $input_lost_limit_ms ms" \
        "it ended $took ms after $(cat "$dir/closed" 2>/dev/null || echo 'nothing') was closed"
    fi
  fi
  term_stop
}
input_lost_limit_ms=1000

# The window made shorter within the same buffer, as the classic console's is when dragged
# smaller: no event tells the reader, and its look at the window (twice a second) brings the
# line; then the screen when the window is 80x25 again. Wine's console sends no event for this
# either, so a reader that looked less often would miss the deadline.
window_look_limit_ms=2000
check_window_only() {
  if start_session window-only 80x25 0; then
    resize_to 80x20 window
    expect_too_small "tumbledoc needs a terminal of 80x25; this is 80x20. Enlarge it or press Esc."
    check_screen "$window_look_limit_ms" "window made 80x20 within its buffer: the line within $window_look_limit_ms ms"
    term_key PgDn
    resize_to 80x25 window
    expect_frame $((1 + page))
    check_screen "$window_look_limit_ms" "window made 80x25 again: the screen as the PgDn left it within $window_look_limit_ms ms"
    term_key Esc
    check_ending "window only: Esc" "$term_esc_rc" 1,1
  fi
  term_stop
}

term_after() {
  case $1 in
  "start to Esc")
    check_esc_time
    check_input_lost
    ;;
  "start to Ctrl-C")
    check_too_small
    check_resized
    check_window_only
    ;;
  esac
}
