# shellcheck shell=bash disable=SC2154 # here, bin, cdir, pids and the checks are the harness's
# case xtermjs  xterm.js (the terminal of VS Code and most web terminals) headless in Node, as VS Code sets it up
# packages nodejs npm python3
# @xterm/headless is the parser and buffer of xterm.js without a browser. xtermjs/headless.js
# runs it on a pty of xtermjs/pty_bridge.py, answering the terminal's queries as xterm.js does
# and typing the keys as xterm.js's keyboard code sends them; the screen, every cell's
# character and colours and the cursor, comes from its buffer. The environment is the one VS
# Code's terminal gives a shell.
# shellcheck source=../lib/npm.sh
. "$here/lib/npm.sh"

term_colours=2

term_start() {
  xdir=$1
  npm_ready || return 1
  mkfifo "$1/keys" || return 1
  NODE_PATH=$npm_modules TERM=xterm-256color COLORTERM=truecolor TERM_PROGRAM=vscode \
    node "$here/xtermjs/headless.js" "$1/xtermjs.screen" "$1/keys" \
    bash "$here/session.sh" "$1" "$bin" "$3" >"$1/xtermjs.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  # Opened for reading and writing: the open never waits for node, nor a key for its reader.
  exec {keys_fd}<>"$1/keys"
}
term_key() { echo "$1" >&"$keys_fd"; }
term_dump() { [ -s "$xdir/xtermjs.screen" ] && tail -n +2 "$xdir/xtermjs.screen" >"$1"; }
term_cursor() { head -1 "$xdir/xtermjs.screen" 2>/dev/null; }
term_stop() {
  exec {keys_fd}>&-
  end_process "$xpid"
}
term_checks() {
  check_value "TERM is xterm-256color" xterm-256color "$(cat "$dir/term")"
}
