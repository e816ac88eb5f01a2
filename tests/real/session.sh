#!/bin/bash
# What the terminal under test runs: the reader, as a user's shell would, then what it left.
# Usage: session.sh DIR BINARY ASK_FLAGS
# Writes DIR/before and DIR/after (stty -g around the reader), DIR/rc (its status as the shell
# gives it), and with ASK_FLAGS=1 DIR/flags (the terminal's answer to "CSI ? u" then DA1, the
# keyboard protocol's flags query). Then prints "rc=N" where the cursor was left, and waits.
dir=$1 bin=$2 ask=${3:-0}
# A trap, not an ignored signal: the reader starts with the default actions, and this shell
# survives Ctrl-C to report.
trap : INT QUIT TERM
stty -g >"$dir/before"
"$bin"
rc=$?
stty -g >"$dir/after"
if [ "$ask" = 1 ]; then
  saved=$(stty -g)
  stty raw -echo
  printf '\033[?u\033[c'
  reply=
  while IFS= read -r -s -n 1 -t 3 ch; do
    reply+=$ch
    [ "$ch" = c ] && break
  done
  stty "$saved"
  printf '%s' "$reply" >"$dir/flags"
fi
echo "$rc" >"$dir/rc.part" && mv "$dir/rc.part" "$dir/rc"
printf 'rc=%s' "$rc"
exec sleep 300
