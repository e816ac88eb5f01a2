# shellcheck shell=bash disable=SC2154 # root, here, bin, cdir, dir, page and the checks are the harness's
# case dos  the DOS build (TUMBLDOC.COM) in DOSBox: its cells and attribute bytes, keys, typed-ahead keys, endings, too little memory, redirected input, a monochrome adapter, the break check, idle at cycles=max
# packages dosbox dosbox-debug xvfb xdotool tmux
# TUMBLDOC.COM in Debian's DOSBox on an Xvfb of the case's own, one DOSBox a session, its
# [autoexec] written by term_start: the state a program could leave changed is noted
# (STATE.COM), keys typed ahead are put in the BIOS keyboard buffer (STUFF.COM), the reader
# runs (or RUN.COM runs it, in a memory hole or with MS-DOS's break check), the state is noted
# again, "rc=N" is echoed and HOLD.COM keeps the screen until the session ends. The helpers are built with the DOS build, in TUMBLEDOC_DOS_BUILD (build-dos/ by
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
  cmake --build "$build" --target tumbldoc dos_stuff dos_state dos_hold dos_run >>"$log" 2>&1 || return 1
  mkdir -p "$cdir/d" "$cdir/home" || return 1
  for f in STUFF STATE HOLD RUN; do cp "$build/$f.COM" "$cdir/d/" || return 1; done
  case ${bin##*/} in
  *.COM | *.com) cp "$bin" "$cdir/d/TUMBLDOC.COM" ;;
  *) cp "$build/TUMBLDOC.COM" "$cdir/d/" ;;
  esac || return 1
  start_x || return 1
  dos_ready=1
}

# DOSBox as the case has it: the S3 card, the picture unscaled, no sound, a fixed speed. What
# the next term_start runs is in the dos_ variables below, each back to its default after it.
dos_defaults() {
  dos_ahead=''              # keys in the BIOS buffer when the reader starts (STUFF.COM's words)
  dos_run='d:\TUMBLDOC'     # the command line that runs the reader
  dos_machine=svga_s3       # DOSBox's machine: svga_s3, or hercules for a monochrome adapter
  dos_cycles='fixed 20000'  # DOSBox's speed
  dos_first=()              # batch lines before the reader's
  dos_quiet=''              # set: no "rc=N" echoed, so the reader's last screen stays whole
  dos_end=hold              # after it: hold (HOLD.COM, then exit), or prompt (DOS's own)
}
dos_defaults
dos_config() {
  local c=$1/c n
  cat <<EOF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=$dos_machine
captures=$1/capture
[render]
scaler=none
aspect=false
frameskip=0
[cpu]
core=normal
cycles=$dos_cycles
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
EOF
  [ ${#dos_first[@]} -gt 0 ] && printf '%s\n' "${dos_first[@]}"
  echo 'd:\STATE c:\BEFORE'
  [ -n "$dos_ahead" ] && echo "d:\\STUFF $dos_ahead"
  printf '%s\n' "$dos_run"
  for n in 3 2 1; do echo "if errorlevel $n goto rc$n"; done
  for n in 0 1 2 3; do
    printf ':rc%s\nd:\\STATE c:\\AFTER\necho %s >c:\\RC\n' "$n" "$n"
    [ -n "$dos_quiet" ] || echo "echo rc=$n"
    echo 'goto held'
  done
  echo ':held'
  [ "$dos_end" = hold ] && printf 'd:\\HOLD\nexit\n'
  return 0
}

# The text page the machine shows: B000 on a monochrome adapter.
dos_page=B800
term_start() {
  dos_up || return 1
  dos_dir=$1 sock=$1/tmux.sock window=''
  dos_page=B800
  [ "$dos_machine" = hercules ] && dos_page=B000
  mkdir -p "$1/c" "$1/capture" || return 1
  dos_config "$1" >"$1/dosbox.conf"
  dos_defaults
  tmux_server "$sock" new-session -d -x 160 -y 50 \
    "cd '$1' && HOME='$cdir/home' DISPLAY='$display' exec dosbox-debug -conf '$1/dosbox.conf' 2>'$1/dosbox.log'" ||
    return 1
  dos_pid=$(tmux -S "$sock" display -p '#{pane_pid}')
  x_window "$dos_pid"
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
  dos_memdump "$dos_page:0000" FA0 "$dos_dir/screen.bin" && dos_memdump 0040:0049 9 "$dos_dir/bios.bin" ||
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

# DOSBox's DOS makes no break check: Ctrl-C comes as the byte 3, which the viewer ignores, and
# Ctrl-Break as nothing; the reader goes on, and Esc ends it. (check_break gives it MS-DOS's.)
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

# What RUN.COM found once the program it ran had ended, and whether the screen shows text $1.
run_report() { [ -f "$dir/c/RUN.TXT" ] && tr -d '\r' <"$dir/c/RUN.TXT"; }
screen_has() { dos_read && dos_cells | cut -d'|' -f1 | grep -qF -- "$1"; }
# Checks under the name $1 that the session ended with status $2 and that the screen shows each
# text after it.
check_refused() {
  local name=$1 want=$2 text
  shift 2
  if ! wait_for 15000 session_ended; then
    fail "$name: exit status $want" "the reader had not ended 15 s after it started"
    return 1
  fi
  check_value "$name: exit status $want" "$want" "$(cat "$dir/rc")"
  for text in "$@"; do
    if wait_for 5000 screen_has "$text"; then pass "$name: the screen shows \"$text\""
    else fail "$name: the screen shows \"$text\"" "it does not: $(dos_cells | cut -c1-80 |
      sed '/^ *$/d' | tr '\n' '/')"; fi
  done
}

# Too little memory, as a user with resident programs has it: RUN.COM gives the reader a block
# of 60 KB, less than the image and its stack, with an allocated block right after it. The
# reader says so, ends with status 2 and leaves that block alone; in 63.75 KB (just under the
# 64 KB segment, where DOS still puts SP at its top) it runs with its stack inside the block.
check_low_memory() {
  dos_run='d:\RUN c:\RUN.TXT d:\TUMBLDOC.COM hole 3840'
  if start_term memory-60k 80x25 0 &&
    check_refused "a 60 KB memory block" 2 "tumbledoc: not enough memory: needs"; then
    check_value "a 60 KB memory block: the block after it untouched" \
      "status=2 hole=intact breaks=0" "$(run_report)"
  fi
  term_stop
  dos_run='d:\RUN c:\RUN.TXT d:\TUMBLDOC.COM hole 4080'
  if start_session memory-63k 80x25 0; then
    term_key Esc
    if check_ending "a 63.75 KB memory block: Esc" 0 1,1; then
      check_value "a 63.75 KB memory block: the block after it untouched" \
        "status=0 hole=intact breaks=0" "$(run_report)"
    fi
  fi
  term_stop
}

# Standard input from NUL, or from a file that holds PgDn and Esc: the keys still come from
# the keyboard, and the file's bytes are not keys.
check_redirected_input() {
  local from name
  printf '\0\121\033' >"$cdir/d/KEYS.BIN"
  for from in NUL 'd:\KEYS.BIN'; do
    name="TUMBLDOC < $from"
    dos_run="d:\\TUMBLDOC <$from"
    if start_session "input-${from##*\\}" 80x25 0; then
      term_key PgDn
      expect_frame $((1 + page))
      check_screen 5000 "$name: PgDn typed shows top line $((1 + page))"
      term_key Esc
      check_ending "$name: Esc typed" 0 1,1
    else
      fail "$name" "no first screen: the keys were not read from the keyboard"
    fi
    term_stop
  done
}

# A monochrome adapter (DOSBox's Hercules card): the refusal below what the batch wrote before
# the reader, which setting a mode would have cleared.
check_monochrome() {
  local before="The batch wrote this line before the reader."
  dos_machine=hercules
  dos_first=("echo $before")
  if start_term mono 80x25 0; then
    check_refused "a monochrome adapter" 2 "$before" \
      "tumbledoc: needs a colour text display (80x25, BIOS mode 2)"
  fi
  term_stop
}

# Ctrl-C with DOS's break check: RUN.COM makes the one MS-DOS makes in its console input, which
# DOSBox's DOS leaves out, and counts the calls of DOS's Ctrl-C handler (int 23h), which ends
# the reader as DOS's own does. Reached only when the reader reads keys by a service that
# checks; the reader's last screen stays, with no closing clear.
check_break() {
  local top=$((1 + page))
  dos_run='d:\RUN c:\RUN.TXT d:\TUMBLDOC.COM break'
  dos_quiet=1
  if start_session break 80x25 0; then
    term_key PgDn
    expect_frame "$top"
    if check_screen 5000 "break check: PgDn shows top line $top"; then
      term_key CtrlC
      if wait_for 5000 session_ended; then
        check_value "break check: Ctrl-C reaches DOS's Ctrl-C handler (int 23h) once" \
          "status=0 hole=none breaks=1" "$(run_report)"
        check_screen 3000 "break check: Ctrl-C leaves the guide on the screen"
      else
        fail "break check: Ctrl-C reaches DOS's Ctrl-C handler (int 23h)" \
          "the reader had not ended 5 s after Ctrl-C"
      fi
    fi
  fi
  term_stop
}

# DOSBox's processor time, in tenths of a per cent of one core, over the next $1 ms.
dosbox_cpu() {
  local t0 t1 c0 c1
  busy() { awk '{ print $14 + $15 }' "/proc/$dos_pid/stat"; }
  c0=$(busy) t0=$(now_ms)
  sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"
  c1=$(busy) t1=$(now_ms)
  echo $(((c1 - c0) * 1000 * 1000 / $(getconf CLK_TCK) / (t1 - t0)))
}
per_cent() { printf '%d.%d %%' $(($1 / 10)) $(($1 % 10)); }
# While it waits for a key at cycles=max, where DOSBox runs the machine as fast as the host
# lets it, the reader may cost DOSBox at most this share of what DOS's own prompt costs in the
# same session: DOSBox's shell polls for keys, taking most of a core (about 90 % here), as a
# busy wait does (65-95 %); a reader that halts costs about 2 %.
idle_share_of_prompt=25  # per cent
idle_window=3000
# At cycles=max: the time DOSBox takes while the reader waits, against its own prompt; and
# Esc to DOS, against a key at DOSBox's own wait for one (HOLD.COM, int 16h, as the prompt
# waits) to the same point, the next program's state written.
check_idle() {
  local held_at held_ms reader prompt esc_ms name
  dos_cycles=max
  dos_first=('echo booted >c:\BOOTED' 'd:\HOLD' 'd:\STATE c:\HELD')
  dos_end=prompt
  if start_term idle-max 80x25 0 && wait_file "$dir/c/BOOTED" 20000; then
    held_at=$(now_ms)
    DISPLAY=$display xdotool windowfocus "$window" key Return
    expect_frame 1
    if wait_file "$dir/c/HELD" 5000 && check_screen 30000 "cycles=max: the first screen"; then
      held_ms=$(($(date -r "$dir/c/HELD" +%s%3N) - held_at))
      reader=$(dosbox_cpu "$idle_window")
      term_key Esc
      if check_ending "cycles=max: Esc" 0 1,1; then
        esc_ms=$(($(cat "$dir/ended") - esc_at))
        prompt=$(dosbox_cpu "$idle_window")
        name="cycles=max: waiting, the reader costs DOSBox at most $idle_share_of_prompt % of what its prompt costs"
        if ((reader * 100 <= prompt * idle_share_of_prompt)); then
          pass "$name ($(per_cent "$reader") of a core, the prompt $(per_cent "$prompt"))"
        else
          fail "$name" "it costs $(per_cent "$reader") of a core, the prompt $(per_cent "$prompt")"
        fi
        pass "cycles=max: Esc to DOS $esc_ms ms; a key at DOSBox's own wait to the same point $held_ms ms"
      fi
    fi
  else
    fail "cycles=max: start" "DOSBox did not reach the batch"
  fi
  window=''  # at the prompt: nothing to type, DOSBox ends with its pane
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
    check_low_memory
    check_redirected_input
    check_monochrome
    check_idle
    ;;
  "start to Ctrl-C")
    check_break
    ;;
  esac
}
