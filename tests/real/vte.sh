# shellcheck shell=bash disable=SC2154 # display, here, bin and the rest are the harness's
# VTE, the engine of GNOME's terminal: a bare GTK window holding one (vte_term.py, run with the
# system Python, which has the GObject bindings) on the private Xvfb server. Keys go in through X;
# the screen comes back from the file the window keeps: the cursor as "row,column" on its first
# line, then the 25 rows as text (the colours are checked in xterm and kitty).
# Sourced by tests/real/run.sh, whose start_x, x_window, x_key and end_process it uses.
vte_start() {
  local dir=$1 ask=$2 t0
  start_x || return 1
  vdir=$dir
  DISPLAY=$display /usr/bin/python3 "$here/vte_term.py" "$dir/vte.screen" \
    bash "$here/session.sh" "$dir" "$bin" "$ask" >"$dir/vte.log" 2>&1 &
  vpid=$!
  pids+=("$vpid")
  # The file is first written once the session runs; a terminal that cannot start ends at once.
  t0=$(now_ms)
  until [ -s "$dir/vte.screen" ]; do
    if [ ! -e "/proc/$vpid" ] || grep -q '^[0-9]* (.*) Z' "/proc/$vpid/stat" 2>/dev/null; then
      wait "$vpid" 2>/dev/null
      echo "vte_term.py ended with status $?" >>"$dir/vte.log"
      return 1
    fi
    (($(now_ms) - t0 > 20000)) && return 1
    sleep 0.05
  done
  x_window "$vpid"
}
vte_key() { x_key "$1"; }
vte_dump() {
  [ -s "$vdir/vte.screen" ] || return 1
  tail -n +2 "$vdir/vte.screen" | awk -v colours=0 -f "$here/cells.awk" >"$1"
}
vte_cursor() { head -1 "$vdir/vte.screen" 2>/dev/null; }
vte_stop() { end_process "$vpid"; }
