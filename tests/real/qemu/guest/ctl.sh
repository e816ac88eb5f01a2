#!/bin/sh
# The guest's control loop on the second serial port: one command a line, "SEQ COMMAND ARGS",
# each answer ended by "END SEQ", what it reads given as hex so that no byte is lost to the line:
#   SEQ ping                 nothing; an answer says the guest is up
#   SEQ start NAME ASK       session.sh on tty1 (its files in /run/s/NAME), as its own session
#   SEQ screen               "SCREEN HEX": /dev/vcsa1, rows, columns, cursor x and y, then
#                            each cell's character and attribute
#   SEQ files NAME           "FILE NAME HEX" for each file the session wrote
#   SEQ stop NAME            ends the session
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
while IFS= read -r line; do
  # shellcheck disable=SC2086 # the words of the line
  set -- $line
  seq=$1 cmd=${2:-}
  case $cmd in
  start)
    mkdir -p "/run/s/$3"
    # A subshell that ends at once leaves the session to PID 1; setsid -c makes tty1 its
    # controlling terminal, so that Ctrl-C there reaches it. Started with &, and this loop
    # itself so started by init, the session would inherit SIGINT and SIGQUIT ignored, as
    # POSIX has it for a shell without job control; no shell can take them back, env can.
    (setsid -c /default-signals --default-signal=INT,QUIT sh /session.sh "/run/s/$3" \
      /tumbledoc "$4" </dev/tty1 >/dev/tty1 2>&1 &
      echo $! >"/run/s/$3/pid")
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
