# shellcheck shell=bash disable=SC2154 # case, here, cdir, ctl, py and the checks are the harness's and lib/guest.sh's
# case serial-vt220  a serial line at 9600 baud to a VT220 (TERM=vt220): the guest's ttyS0 under QEMU
# case serial-vt100  a serial line at 9600 baud to a VT100 (TERM=vt100): the guest's ttyS0 under QEMU
# packages qemu-system-x86 busybox-static python3 ncurses-base tmux
# The reader on a serial port, as on a router's or a server's console: the guest of
# lib/guest.sh runs the sessions on its first serial port, ttyS0, set to 9600 baud (its control
# loop on the second, the kernel's messages on the third). The terminal is a tmux pane running
# the suite's own line (qemu/line.py), which carries both ways at the line's speed: the guest's
# output no faster than 9600 baud with no more than a UART's FIFO of it on the way, so the rest
# waits in the guest's kernel as on a real line; keys byte after byte, a character's time apart.
# Keys are typed into the pane; the screen is the pane's. A serial line has no size of its own
# (stty shows 0 0): the usual sessions run with the line set to 25 rows and 80 columns, as a
# user's profile sets it, and the checks after them run with none.
# shellcheck source=../lib/guest.sh
. "$here/lib/guest.sh"
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=1
baud=9600 line_baud=9600
want_term=${case#serial-}
guest_terminfo=("$want_term")
guest_env=(session_tty=/dev/ttyS0)
line_sock=$cdir/line.sock
boot() {
  [ "$guest_booted" = 1 ] && return 0
  guest_boot console=ttyS2 -vga none -serial "unix:$line_sock,server=on,wait=off" \
    -serial "unix:$ctl,server=on,wait=off" -serial "file:$cdir/serial.log"
}

# The line at $line_baud sized $2 (COLUMNSxROWS, 0x0 for none) to a terminal of that size (80x25
# where the line has none), the session in $1 with ask $3 and the variables after it set.
line_start() {
  local size=${2/#0x0/80x25}
  boot || return 1
  sock=$1/tmux.sock
  "$py" "$here/qemu/qemu.py" run "$ctl" line "$line_baud" >/dev/null
  tmux_server "$sock" new-session -d -x "${size%x*}" -y "${size#*x}" \
    "$py $here/qemu/line.py $line_sock $line_baud $1/line.log" || return 1
  line_up() { [ -e "$1/line.log" ]; }
  wait_for 5000 line_up "$1" || return 1
  guest_start "$1" "$2" "$3" TERM="$want_term" "${@:4}"
}
term_start() { line_start "$@"; }
term_key() { tmux_key "$sock" "$1"; }
term_dump() { tmux -S "$sock" capture-pane -e -N -p 2>/dev/null | awk -v mono=1 -f "$here/cells/sgr_cells.awk" >"$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_files() { guest_files "$1"; }
term_stop() {
  guest_stop
  tmux -S "$sock" kill-server >/dev/null 2>&1
}
# The first colour the pane shows ("SGR n"), where the terminal has none.
colour_shown() {
  tmux -S "$sock" capture-pane -e -p 2>/dev/null | grep -o $'\e\\[[0-9;]*m' | tr -d '\033[m' |
    tr ';' '\n' | grep -m 1 -x -E '3[0-8]|4[0-8]|9[0-7]|10[0-7]' | sed 's/^/SGR /'
}
term_checks() {
  check_value "TERM is $want_term" "$want_term" "$(cat "$dir/term")"
  check_value "the bars in reverse video, no colour" "" "$(colour_shown)"
}

# Starts session $1 on the line sized $2 (0x0: none), with the variables after it set.
line_session() {
  dir=$cdir/$1
  mkdir -p "$dir"
  line_start "$dir" "$2" 0 "${@:3}" && return 0
  fail "$1: start" "$case did not start; $(tail -qn 3 "$dir"/*.log "$cdir"/*.log 2>/dev/null | tr '\n' ' ')"
  return 1
}

# The top line the screen in $cdir/cells shows, or nothing when it shows no page of the guide.
top_shown() {
  awk -v col="$text_column" 'NR == FNR { doc[FNR - 1] = $0; n = FNR; next }
    FNR >= 2 && FNR <= 24 { t = substr($0, col, 81 - col); sub(/ +$/, "", t); shown[FNR - 2] = t }
    END {
      for (top = 1; top + 22 < n; top++) {
        for (y = 0; y < 23; y++) { d = doc[top + y]; sub(/ +$/, "", d); if (d != shown[y]) break }
        if (y == 23) { print top; exit }
      }
    }' "$root/document/guide.txt" "$cdir/cells"
}

# The line's log from line $1 on: the bytes sent to the terminal, the milliseconds from the last
# byte of the last key to the last byte the terminal got, and the bytes sent in that time, as
# "BYTES MS AFTER".
line_figures() {
  awk -v from="$1" 'NR < from { next }
    $2 == "out" { bytes += $3; after += $3; last_out = $1 }
    $2 == "in" { last_in = $1; after = 0 }
    END { print bytes + 0, last_out - last_in, after + 0 }' "$dir/line.log"
}
# Nothing has gone to the terminal for a second: a frame's bytes come a FIFO's worth at a time.
line_quiet() {
  local start last
  start=$(sed -n '1s/^start //p' "$dir/line.log")
  last=$(awk '$2 == "out" { t = $1 } END { print t + 0 }' "$dir/line.log")
  (($(now_ms) - start - last > 1000))
}

# Ten PgDn, from the first screen: the screen they lead to, and keys lost; how long after the
# last key it came and with how many bytes (printed), and no more than two frames' time of the
# line after it. That time is counted in the bytes the line carried after the last key, which
# a busy machine running the line late does not change. $1 names the way they were typed:
# "100 ms apart" or "back to back".
ten_pgdn() {
  local name="ten PgDn $1" from i top want=$((1 + 10 * page)) bytes ms after lost
  from=$(($(wc -l <"$dir/line.log") + 1))
  if [ "$1" = "back to back" ]; then
    tmux -S "$sock" send-keys NPage NPage NPage NPage NPage NPage NPage NPage NPage NPage
  else
    # A person's typing, not a wait for anything: the check below waits for the screen.
    for ((i = 0; i < 10; i++)); do term_key PgDn; sleep 0.1; done
  fi
  expect_frame "$want"
  if wait_for 30000 screen_is; then pass "$name: top line $want"
  else
    top=$(top_shown)
    lost=$(((want - ${top:-1}) / page))
    fail "$name: top line $want" "it shows top line ${top:-(none)}, $lost key(s) lost"
  fi
  wait_for 30000 line_quiet
  read -r bytes ms after < <(line_figures "$from")
  echo "--    $case: $name at $baud baud: $bytes bytes, the last screen $ms ms after the last key" \
    "($after bytes after it)"
  name="$name: the last screen within two frames' time ($two_frames_ms ms) of the last key"
  if ((after <= two_frames_bytes)); then pass "$name"
  else fail "$name" "$after bytes came after it, $((after * 10 * 1000 / baud)) ms of the line"; fi
}

# A frame of the guide is 1,249 bytes: at 9600 baud 1.3 s on the line.
two_frames_ms=2600 two_frames_bytes=$((two_frames_ms * baud / 10 / 1000))
expect_too_small_24() {
  local y
  {
    row "tumbledoc needs a terminal of 80x25; this is 80x24. Enlarge it or press Esc." "$any_cls"
    for ((y = 2; y <= 25; y++)); do row "" "$any_cls"; done
  } >"$cdir/expect"
}

# At 600 baud a character takes 16.7 ms: the bytes of a key come that far apart, and the ESC
# that starts them must still wait for the rest. A frame takes 21 s there.
slow_baud=600
check_slow_line() {
  line_baud=$slow_baud
  if line_session slow 80x25; then
    expect_frame 1
    if check_screen 60000 "$slow_baud baud: the first screen"; then
      term_key Down
      expect_frame 2
      check_screen 10000 "$slow_baud baud: Down shows top line 2"
    fi
    term_key Esc
    check_ending "$slow_baud baud: Esc" 0 1,1
  fi
  term_stop
  line_baud=$baud
}

# With no size on the line, the size the entry gives (lines#24), and LINES and COLUMNS over it;
# keys at the line's own timing, and a burst of frames that the line carries slower than they
# come; the VT220 also at 600 baud.
term_after() {
  [ "$1" = "start to Ctrl-C" ] || return 0
  if line_session no-size 0x0; then
    expect_too_small_24
    check_screen 30000 "no size: the entry's 80x24, too small"
    term_key Esc
    check_ending "no size: Esc" 0 1,1
  fi
  term_stop
  if line_session lines 0x0 LINES=25 COLUMNS=80; then
    expect_frame 1
    if check_screen 30000 "LINES=25 COLUMNS=80: the first screen"; then
      ten_pgdn "100 ms apart"
      term_key Home
      expect_frame 1
      check_screen 10000 "Home after them"
      ten_pgdn "back to back"
    fi
    term_key Esc
    check_ending "LINES=25 COLUMNS=80: Esc" 0 1,1
  fi
  term_stop
  [ "$case" = serial-vt220 ] && check_slow_line
}
