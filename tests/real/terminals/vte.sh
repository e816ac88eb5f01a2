# shellcheck shell=bash disable=SC2154 # here, bin, py and the checks are the harness's
# case vte  a VTE terminal, the engine of GNOME Terminal
# packages xvfb xdotool python3 python3-gi gir1.2-vte-2.91 fonts-dejavu-core
# A bare GTK window holding one (vte_window.py, run with the system Python, which has the GObject
# bindings). Keys go in through X; the screen comes back from the file the window keeps: the
# cursor as "row,column" on its first line, then the 25 rows as text (the colours are checked in
# xterm and kitty).
# shellcheck source=../lib/x11.sh
. "$here/lib/x11.sh"

term_start() {
  local t0
  start_x || return 1
  vdir=$1
  DISPLAY=$display "$py" "$here/dumps/vte_window.py" "$1/vte.screen" \
    bash "$here/session.sh" "$1" "$bin" "$3" >"$1/vte.log" 2>&1 &
  vpid=$!
  pids+=("$vpid")
  # The file is first written once the session runs; a terminal that cannot start ends at once.
  t0=$(now_ms)
  until [ -s "$1/vte.screen" ]; do
    if [ ! -e "/proc/$vpid" ] || grep -q '^[0-9]* (.*) Z' "/proc/$vpid/stat" 2>/dev/null; then
      wait "$vpid" 2>/dev/null
      echo "vte_window.py ended with status $?" >>"$1/vte.log"
      return 1
    fi
    (($(now_ms) - t0 > 20000)) && return 1
    sleep 0.05
  done
  x_window "$vpid"
}
term_key() { x_key "$1"; }
term_dump() {
  [ -s "$vdir/vte.screen" ] || return 1
  tail -n +2 "$vdir/vte.screen" | awk -v colours=0 -f "$here/cells/sgr_cells.awk" >"$1"
}
term_cursor() { head -1 "$vdir/vte.screen" 2>/dev/null; }
term_stop() { end_process "$vpid"; }
