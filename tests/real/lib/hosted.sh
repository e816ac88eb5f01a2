# shellcheck shell=bash disable=SC2154 # here, bin, dir and the checks are the harness's
# The session in a terminal that an editor holds in one of its windows (Emacs's term, vim's and
# neovim's :terminal). The editor sizes that terminal's pty from its window once it has laid the
# window out, so the session waits until the pty is 80x25 (10 s at most) before the reader
# starts (session.sh then writes the size it had), and writes the environment the editor gave it
# to DIR/env.

# Writes DIR $1/session, the command the editor runs, for ASK $2.
hosted_session() {
  cat >"$1/session" <<SESSION
#!/bin/sh
i=0
while [ "\$(stty size)" != "25 80" ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
env >"$1/env"
exec bash "$here/session.sh" "$1" "$bin" "$2"
SESSION
  chmod +x "$1/session"
}
