# shellcheck shell=bash disable=SC2154 # root, here, bin, cdir, dir, page and the checks are the harness's
# case dos  the DOS build (TUMBLDOC.COM) in DOSBox: its cells and attribute bytes, keys, typed-ahead keys, endings
# packages dosbox dosbox-debug xvfb xdotool tmux
# TUMBLDOC.COM in Debian's DOSBox on an Xvfb of the case's own, one DOSBox a session, its
# [autoexec] written by term_start: the state a program could leave changed is noted
# (STATE.COM), keys typed ahead are put in the BIOS keyboard buffer (STUFF.COM), the reader
# runs, the state is noted again, "rc=N" is echoed and HOLD.COM keeps the screen until the
# session ends. The helpers are built with the DOS build, in TUMBLEDOC_DOS_BUILD (build-dos/ by
# default), configured with the toolchain file when missing and brought up to date; the reader
# is --bin when that is a .COM (the CI stage gives the zip's), else that build's.
# The screen is read exactly: DOSBox's debugger (dosbox-debug, in a tmux pane) is broken into
# with Alt-Pause, dumps text-mode video memory and the BIOS's cursor with MEMDUMPBIN, and goes on
# with F5. A screen that a check did not find is kept as DOSBox's own screenshot (Ctrl-F5).
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=3
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY

# The reader and the helpers copied to $cdir/d, where DOS finds them by their 8.3 names; once
# a case.
dos_ready=''
dos_up() {
  local build=${TUMBLEDOC_DOS_BUILD:-$root/build-dos} log=$cdir/build.log f
  [ "$dos_ready" = no ] && return 1
  [ -n "$dos_ready" ] && return 0
  dos_ready=no
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/dos-toolchain.cmake" \
      -DTUMBLEDOC_WERROR=ON >"$log" 2>&1 || return 1
  fi
  cmake --build "$build" --target tumbldoc dos_stuff dos_state dos_hold >>"$log" 2>&1 || return 1
  mkdir -p "$cdir/d" "$cdir/home" || return 1
  for f in STUFF STATE HOLD; do cp "$build/$f.COM" "$cdir/d/" || return 1; done
  case ${bin##*/} in
  *.COM | *.com) cp "$bin" "$cdir/d/TUMBLDOC.COM" ;;
  *) cp "$build/TUMBLDOC.COM" "$cdir/d/" ;;
  esac || return 1
  start_x || return 1
  dos_ready=1
}

# DOSBox as the case has it: the S3 card, the picture unscaled, no sound, a fixed speed.
dos_config() {
  local c=$1/c ahead=$2 n
  cat <<EOF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
captures=$1/capture
[render]
scaler=none
aspect=false
frameskip=0
[cpu]
core=normal
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
@echo off
mount c "$c" >nul
mount d "$cdir/d" >nul
c:
d:\\STATE c:\\BEFORE
EOF
  [ -n "$ahead" ] && echo "d:\\STUFF $ahead"
  echo 'd:\TUMBLDOC'
  for n in 3 2 1; do echo "if errorlevel $n goto rc$n"; done
  for n in 0 1 2 3; do
    printf ':rc%s\nd:\\STATE c:\\AFTER\necho %s >c:\\RC\necho rc=%s\ngoto held\n' "$n" "$n" "$n"
  done
  printf ':held\nd:\\HOLD\nexit\n'
}

# Keys to be waiting in the BIOS buffer when the reader starts, for the next term_start: hex
# words of scan code and character, as STUFF.COM takes them.
dos_ahead=''
term_start() {
  local pid
  dos_up || return 1
  dos_dir=$1 sock=$1/tmux.sock window=''
  mkdir -p "$1/c" "$1/capture" || return 1
  dos_config "$1" "$dos_ahead" >"$1/dosbox.conf"
  dos_ahead=''
  tmux_server "$sock" new-session -d -x 160 -y 50 \
    "cd '$1' && HOME='$cdir/home' DISPLAY='$display' exec dosbox-debug -conf '$1/dosbox.conf' 2>'$1/dosbox.log'" ||
    return 1
  pid=$(tmux -S "$sock" display -p '#{pane_pid}')
  x_window "$pid"
}

declare -A dos_keys=([PgDn]=Next [PgUp]=Prior [Home]=Home [End]=End [Up]=Up [Down]=Down
  [Esc]=Escape [CtrlC]=ctrl+c [CtrlBreak]=ctrl+Pause)
esc_at=''
term_key() {
  [ "$1" = Esc ] && esc_at=$(now_ms)
  DISPLAY=$display xdotool windowfocus "$window" key "${dos_keys[$1]}"
}

# The debugger's pane: it shows "(Running)" while the machine runs.
dos_running() { tmux -S "$sock" capture-pane -p 2>/dev/null | grep -q '(Running)'; }
dos_stopped() { ! dos_running; }
# Memory at $1, $2 bytes (hex), into $3, by the debugger while it holds the machine.
dos_memdump() {
  local want=$((16#$2))
  dumped() { [ "$(stat -c %s "$dos_dir/MEMDUMP.BIN" 2>/dev/null)" = "$want" ]; }
  rm -f "$dos_dir/MEMDUMP.BIN"
  tmux -S "$sock" send-keys -l "MEMDUMPBIN $1 $2" && tmux -S "$sock" send-keys Enter
  wait_for 3000 dumped && mv "$dos_dir/MEMDUMP.BIN" "$3"
}
# Video memory (80x25 cells of character and attribute) and the BIOS data from the video mode
# to page 0's cursor, read with the machine held.
dos_read() {
  local ok=0
  dos_running || return 1
  DISPLAY=$display xdotool windowfocus "$window" key alt+Pause
  wait_for 3000 dos_stopped || return 1
  dos_memdump B800:0000 FA0 "$dos_dir/screen.bin" && dos_memdump 0040:0049 9 "$dos_dir/bios.bin" ||
    ok=1
  tmux -S "$sock" send-keys F5
  wait_for 3000 dos_running && return "$ok"
}
# DOSBox's own screenshot of the screen now (Ctrl-F5, a 640x400 PNG), as $1.
dos_shot() {
  local shot
  taken() {
    shot=$(compgen -G "$dos_dir/capture/*.png" | head -1)
    [ -n "$shot" ]
  }
  rm -f "$dos_dir"/capture/*.png
  DISPLAY=$display timeout 5 xdotool windowfocus "$window" key ctrl+F5 &&
    wait_for 2000 taken && mv "$shot" "$1"
}
# The cells as the PC means them: a character (blanks and anything unprintable as a blank or
# "?"), and the attribute as foreground then background (with blink) in hex. A screen that is not
# the one expected is kept as a picture beside the dumps, one for each screen expected, until
# that screen comes: what is left are the screens of the checks that failed.
term_dump() {
  local shot
  dos_read || return 1
  dos_cells >"$1"
  shot=$dos_dir/not-$(md5sum <"$cdir/expect" | cut -c1-8).png
  if awk -v strict="$term_colours" -f "$here/cells/compare.awk" "$cdir/expect" "$1" >/dev/null; then
    rm -f "$shot"
  else
    dos_shot "$shot"
  fi
  return 0
}
dos_cells() {
  od -An -v -tu1 -w160 "$dos_dir/screen.bin" | awk '{
    text = ""; attrs = ""
    for (c = 0; c < 80; c++) {
      ch = $(2 * c + 1); a = $(2 * c + 2)
      text = text (ch >= 32 && ch < 127 ? sprintf("%c", ch) : ch == 0 ? " " : "?")
      attrs = attrs sprintf("%X%X", a % 16, int(a / 16))
    }
    print text "|" attrs
  }'
}
# Row and column from 1, from the BIOS's record of page 0's cursor (0040:0050).
term_cursor() {
  dos_read || return 1
  od -An -v -tu1 "$dos_dir/bios.bin" | awk '{ print $9 + 1 "," $8 + 1 }'
}

# The key HOLD.COM waits for; DOSBox ends with the batch, or with its pane.
dos_gone() { ! tmux -S "$sock" has-session 2>/dev/null; }
term_stop() {
  [ -n "$sock" ] || return 0
  if [ -n "$window" ]; then
    DISPLAY=$display timeout 5 xdotool windowfocus "$window" key Return
    wait_for 3000 dos_gone
  fi
  tmux -S "$sock" kill-server >/dev/null 2>&1
  sock='' window=''
}

# The session's files as the harness reads them, once DOS wrote its status: the state before
# and after (vectors and break flag), the cursor the reader left, the status.
term_files() {
  local c=$1/c
  [ -s "$c/RC" ] && [ -s "$c/AFTER" ] && [ -s "$c/BEFORE" ] || return 0
  [ -s "$1/rc" ] && return 0
  sed -n '1s/\r$//p' "$c/BEFORE" >"$1/before"
  sed -n '1s/\r$//p' "$c/AFTER" >"$1/after"
  sed -n '2s/ .*//p' "$c/AFTER" >"$1/cursor"
  date -r "$c/AFTER" +%s%3N >"$1/ended"
  tr -d ' \r\n' <"$c/RC" >"$1/rc"
}

# The screen the keys typed ahead leave: with the reader still there, top line $1; at an
# ending, $1 = all for the whole screen cleared, or bar for rows 1 to 24 with the status bar
# left on row 25.
expect_after_ahead() {
  local y shown="rc=0"
  case $1 in
  all) expect_cleared ;;
  bar)
    {
      row "$shown" "$(rep A ${#shown})$(rep C $((80 - ${#shown})))"
      for ((y = 2; y < 25; y++)); do row "" "$clear_cls"; done
      row "$status" "$bar_cls"
    } >"$cdir/expect"
    ;;
  *) expect_frame "$1" ;;
  esac
}

# Keys in the BIOS buffer before the reader looks (STUFF.COM's words: 5100 PgDn, 011B Esc,
# 2D78 "x", 1749 "I", 2348 "H", 2350 "P"... as scan code and character): a character takes the
# byte waiting behind it as its second, so "x" then "I" (73) acts as PgUp and "x" then "P" (80)
# as Down; "x" then Esc does not end it; a letter ahead of PgDn takes the PgDn's 0 and leaves its
# scan code to a pass of its own, which does nothing. Esc with "H" (72) behind it runs the Up
# scroll in the last pass, so the closing clear leaves the status bar, unless the top line was
# 1; with "P" (80) behind it the whole screen is cleared. Where the reader goes on, Down shows
# it still reads keys.
ahead_table=(
  "xI         5100 5100 2D78 1749  24"
  "xP         2D78 2350            2"
  "PgDn-xH    5100 2D78 2348       23"
  "x-Esc      2D78 011B            1"
  "a-PgDn     1E61 5100            1"
  "PgDn-EscH  5100 011B 2348       bar"
  "PgDn-EscP  5100 011B 2350       all"
  "EscH       011B 2348            all"
)
check_typed_ahead() {
  local line fields name words outcome
  for line in "${ahead_table[@]}"; do
    read -ra fields <<<"$line"
    name=${fields[0]} outcome=${fields[-1]} words=${fields[*]:1:${#fields[@]}-2}
    dos_ahead=$words
    start_term "ahead-$name" 80x25 0 || continue
    expect_after_ahead "$outcome"
    case $outcome in
    all | bar)
      if check_ending "typed ahead $name: Esc" 0 1,1; then
        check_screen 5000 "typed ahead $name ($words): the screen cleared$([ "$outcome" = bar ] &&
          echo ", but for the status bar")"
      fi
      ;;
    *)
      if check_screen 5000 "typed ahead $name ($words): top line $outcome"; then
        term_key Down
        expect_frame $((outcome + 1))
        check_screen 5000 "typed ahead $name: Down after it shows top line $((outcome + 1))"
      fi
      ;;
    esac
    term_stop
  done
}

# DOSBox's DOS leaves a break to nobody while a program polls: Ctrl-C comes as the byte 3, which
# the viewer ignores, and Ctrl-Break as nothing; the reader goes on, and Esc ends it.
term_ctrlc() {
  local k top=$((1 + page))
  if start_session Ctrl-C 80x25 0; then
    term_key PgDn
    expect_frame "$top"
    check_screen 5000 "Ctrl-C: PgDn shows top line $top"
    for k in CtrlC CtrlBreak; do
      term_key "$k"
      term_key Down
      top=$((top + 1))
      expect_frame "$top"
      check_screen 5000 "$k: the reader goes on under DOSBox (Down after it shows top line $top)"
    done
    term_key Esc
    if check_ending "Ctrl-C: Esc after it" 0 1,1; then
      expect_cleared
      check_screen 3000 "Ctrl-C: Esc after it clears the screen"
    fi
  fi
  term_stop
}

# Esc to the DOS prompt: from the key to the state DOS noted after the reader ended.
check_esc_time() {
  local ended=$cdir/keys/ended
  if [ -s "$ended" ] && [ -n "$esc_at" ]; then
    pass "Esc to the DOS prompt: $(($(cat "$ended") - esc_at)) ms"
  else
    fail "Esc to the DOS prompt" "no time for it"
  fi
}

term_after() {
  case $1 in
  "start to Esc")
    check_esc_time
    check_typed_ahead
    ;;
  esac
}
