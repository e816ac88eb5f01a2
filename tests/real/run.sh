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
# With TUMBLEDOC_REAL_SHOTS naming a folder, each session's first screen, where its pixels were
# checked, is kept there as CASE.SESSION.ppm (scripts/make-picture.sh uses it).
#
# A terminal is one file in tests/real/terminals/: lines "# case NAME WHAT" name its cases,
# "# packages ..." what it needs and "# optional ..." what scripts/deps.sh installs too but a
# case can do without (see term_skip); sourced for one of its cases (in $case), it defines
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
#   term_esc_after=1         check that after the reader Esc reaches the shell as ESC (the
#                            session's DIR/key, with DIR/key.wanted there at the start)
#   term_checks              more checks once the first screen is there (pass and fail)
#   term_after WHAT          more checks once the terminal of session WHAT has ended
#   term_files DIR           bring the session's files into DIR, where the session runs apart
#   term_skip                print why case $case cannot run here and succeed, to skip it
#   term_esc_rc, term_ctrlc_rc  the status its session shows after Esc and after Ctrl-C, where
#                            the reader is no Linux program (default 0 and 130)
#   term_ctrlc               the Ctrl-C session itself, where a break does not end the reader
# Its state is in variables of its own: what run.sh keeps is in the names the functions above
# use (case, dir, cdir, root, here, bin, py, cache) and those of the checks.
#
# What a terminal's file finds under $here, by folder:
#   session.sh   what the terminal runs: the reader as a user's shell would, then what it left
#   lib/         shell the runner sources (checks.sh, the checks and every case's sessions;
#                screens.sh, the screens expected) and the terminals' files source:
#                tmux_servers.sh (tmux servers of the case's own), x11.sh (an Xvfb, windows, X
#                keys, screenshots), glyph_sheet.sh (a screen read from screenshots against a
#                glyph sheet), hosted.sh (a session in an editor's terminal, waiting for its
#                size), npm.sh (the xterm.js cases' npm packages)
#   cells/       the screen as cells: sgr_cells.awk (text with SGR colours to cells), compare.awk
#                (cells against the screen expected)
#   pixels/      screenshots: ppm.py (reading them), pixels.py (against the screen expected),
#                glyphs.py and paint_sheet.sh (the glyph sheet painted, learnt and read)
#   qemu/        a guest under QEMU: qemu.py (its monitor and control port), guest/ (its init)
#   dumps/       programs that give the screen of a terminal with no dump of its own:
#                vte_window.py, kitty_text.py, urxvt/screen-file
#   xtermjs/     xterm.js in Node and in a browser, its npm packages pinned (package-lock.json,
#                installed into the cache by lib/npm.sh), pty_bridge.py its pseudo-terminal
#   dos/         the DOS case's programs, built with the DOS build (STATE, STUFF, HOLD)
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
  for c in "${cases[@]}"; do sed -n 's/^# \(packages\|optional\) //p' "${case_file[$c]}"; done |
    tr ' ' '\n' |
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
# What the cases fetch once and keep between runs (a kernel, npm's packages): outside the tree.
cache=${TUMBLEDOC_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tumbledoc}
unset DISPLAY TMUX STY
# pyenv and the like put a python3 first on PATH; the system's has the GObject bindings.
py=/usr/bin/python3

scratch=$(mktemp -d /tmp/tumbledoc-real.XXXXXX)
skip_status=77  # tests/CMakeLists.txt gives ctest the same as SKIP_RETURN_CODE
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

# shellcheck source=lib/checks.sh
. "$here/lib/checks.sh"
# shellcheck source=lib/screens.sh
. "$here/lib/screens.sh"

# What a case started and has not ended: the functions in at_exit, then the processes in pids.
at_exit=() pids=()
cleanup_case() {
  local f p
  for f in "${at_exit[@]}"; do "$f"; done
  for p in "${pids[@]}"; do end_process "$p"; done
}

# The packages case $1's file names, each checked for.
check_packages() {
  local missing=() packages
  read -ra packages < <(sed -n 's/^# packages //p' "${case_file[$1]}" | tr '\n' ' ')
  mapfile -t missing < <("$root/scripts/deps.sh" missing "${packages[@]}")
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
    if has term_skip && skip=$(term_skip); then
      echo "skip  $case: $skip"
      skipped=1
    elif [ "$failed" -eq 0 ]; then
      run_sessions
    fi
  fi
  echo "--    $case: $(($(now_ms) - t0)) ms"
  echo "$passed $failed ${skipped:-0}" >"$cdir/tally"
}

t_all=$(now_ms)
total_passed=0 total_failed=0 total_skipped=0
for c in "${cases[@]}"; do
  (run_case "$c")
  if read -r p f s 2>/dev/null <"$scratch/$c/tally"; then
    total_passed=$((total_passed + p)) total_failed=$((total_failed + f))
    total_skipped=$((total_skipped + s))
  else
    echo "FAIL  $c: the case ended before its checks did"
    total_failed=$((total_failed + 1))
  fi
done
skipped_note=
[ "$total_skipped" -gt 0 ] && skipped_note=", $total_skipped skipped"
echo "$total_passed passed, $total_failed failed$skipped_note ($(($(now_ms) - t_all)) ms)"
# What the terminals logged and dumped, for a failure to be looked into.
if [ "$total_failed" -gt 0 ]; then echo "run.sh: logs and screens kept in $scratch"; else rm -rf "$scratch"; fi
[ "$total_failed" -eq 0 ] || exit 1
# Every case skipped: the status ctest takes for a skipped test.
[ "$total_skipped" -lt "${#cases[@]}" ] || exit "$skip_status"
