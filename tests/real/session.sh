#!/bin/bash
# What the terminal under test runs: the reader, as a user's shell would, then what it left.
# Runs under bash and under busybox sh (in the Linux console's guest).
# Usage: session.sh DIR BINARY ASK_FLAGS
# Writes DIR/term (TERM as the terminal set it), DIR/size (its rows and columns as the reader
# starts, as stty size gives them), DIR/before and DIR/after (stty -g around the
# reader), DIR/cursor ("row,column" where the reader left the cursor, as the terminal reports it
# to "CSI 6 n"), DIR/rc (its status as the shell gives it), and with ASK_FLAGS=1 DIR/flags (the
# terminal's answer to "CSI ? u" then DA1, the keyboard protocol's flags query). Then prints
# "rc=N" where the cursor was left, and waits; where DIR/key.wanted is there, it first reads
# the next key the terminal sends, raw, and writes it as cat -v shows it to DIR/key.
dir=$1 bin=$2 ask=${3:-0}
# A trap, not an ignored signal: the reader starts with the default actions, and this shell
# survives Ctrl-C to report.
trap : INT QUIT TERM
printf '%s\n' "${TERM-}" >"$dir/term"
stty size >"$dir/size"
stty -g >"$dir/before"
"$bin"
rc=$?
stty -g >"$dir/after"
saved=$(stty -g)
stty raw -echo
# Reads the terminal's answer up to and including the byte $1.
answer() {
  local ch
  reply=
  while IFS= read -r -s -n 1 -t 3 ch; do
    reply=$reply$ch
    [ "$ch" = "$1" ] && break
  done
}
printf '\033[6n'
answer R
# ESC [ row ; column R
pos=${reply#*[}
pos=${pos%R}
printf '%s\n' "${pos/;/,}" >"$dir/cursor"
if [ "$ask" = 1 ]; then
  printf '\033[?u\033[c'
  answer c
  printf '%s' "$reply" >"$dir/flags"
fi
stty "$saved"
echo "$rc" >"$dir/rc.part" && mv "$dir/rc.part" "$dir/rc"
printf 'rc=%s' "$rc"
if [ -e "$dir/key.wanted" ]; then
  stty raw -echo
  # The key's first byte, then the rest of its sequence: what follows within a second.
  IFS= read -r -s -n 1 -t 300 ch && key=$ch
  while IFS= read -r -s -n 1 -t 1 ch; do key=$key$ch; done
  stty "$saved"
  printf '%s' "${key-}" | cat -v >"$dir/key.part" && mv "$dir/key.part" "$dir/key"
fi
exec sleep 300
