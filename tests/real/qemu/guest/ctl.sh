#!/bin/sh
# The guest's control loop on the second serial port: one command a line, "SEQ COMMAND ARGS",
# each answer ended by "END SEQ", what it reads given as hex so that no byte is lost to the line:
#   SEQ ping                 nothing; an answer says the guest is up
#   SEQ start NAME ASK SIZE VAR=VALUE...   session.sh on the session's terminal (its files
#                            in /run/s/NAME), as its own session, with those variables set;
#                            the terminal set to SIZE (COLUMNSxROWS) first, unless it is 0x0
#   SEQ line SETTING...      stty's SETTINGs on the session's terminal
#   SEQ fill                 a dot in every cell of the session's terminal, as earlier output
#                            leaves it, the cursor at its top-left
#   SEQ screen               "SCREEN HEX": /dev/vcsa1, rows, columns, cursor x and y, then
#                            each cell's character and attribute
#   SEQ files NAME           "FILE NAME HEX" for each file the session wrote
#   SEQ stop NAME            ends the session
# The session's terminal is tty1 unless the case's /guest.env sets session_tty.
session_tty=/dev/tty1
# shellcheck source=/dev/null
[ -f /guest.env ] && . /guest.env
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
while IFS= read -r line; do
  # shellcheck disable=SC2086 # the words of the line
  set -- $line
  seq=$1 cmd=${2:-}
  case $cmd in
  start)
    name=$3 ask=$4 size=$5
    shift 5
    mkdir -p "/run/s/$name"
    set_size=
    # The size is set from the session itself: a serial line forgets it when the last process
    # that has it open closes it; the console resizes itself to it.
    [ "$size" = 0x0 ] || set_size="stty cols ${size%x*} rows ${size#*x};"
    # A subshell that ends at once leaves the session to PID 1; setsid -c makes the terminal
    # its controlling terminal, so that Ctrl-C there reaches it. Started with &, and this loop
    # itself so started by init, the session would inherit SIGINT and SIGQUIT ignored, as
    # POSIX has it for a shell without job control; no shell can take them back, env can.
    # shellcheck disable=SC2094 # a terminal, read and written
    (setsid -c /default-signals --default-signal=INT,QUIT "$@" \
      sh -c "$set_size exec sh /session.sh /run/s/$name /tumbledoc $ask" \
      <"$session_tty" >"$session_tty" 2>&1 &
      echo $! >"/run/s/$name/pid")
    ;;
  line)
    shift 2
    stty -F "$session_tty" "$@"
    ;;
  fill)
    # shellcheck disable=SC2046 # stty size gives the two numbers
    set -- $(stty -F "$session_tty" size)
    # One cell short: the last would leave the cursor waiting to wrap.
    { head -c $(($1 * $2 - 1)) /dev/zero | tr '\0' . && printf '\033[H'; } >"$session_tty"
    ;;
  screen) echo "SCREEN $(hex /dev/vcsa1)" ;;
  files)
    for f in term size before after cursor flags rc; do
      [ -f "/run/s/$3/$f" ] && echo "FILE $f $(hex "/run/s/$3/$f")"
    done
    ;;
  stop) [ -f "/run/s/$3/pid" ] && kill -KILL "$(cat "/run/s/$3/pid")" 2>/dev/null ;;
  esac
  echo "END $seq"
done
