# shellcheck shell=bash disable=SC2154 # case, cdir, here, bin, pids and the checks are the harness's
# case ssh   the reader over ssh -t on the loopback, in an 80x25 tmux pane
# case mosh  the reader over mosh, whose terminal emulator of its own stands between the two
# packages openssh-server openssh-client mosh tmux
# An sshd of the case's own on a free high port of 127.0.0.1, with its own configuration, host
# key and the one key it lets in, all in the scratch folder; the client runs in an 80x25 tmux
# pane, where the keys are typed and the screen is read back.
# shellcheck source=../lib/tmux_servers.sh
. "$here/lib/tmux_servers.sh"

term_colours=1

# The case's sshd, once; sets ssh_cmd to a client command line that logs in through it.
sshd_up=
start_sshd() {
  local d=$cdir/sshd port
  [ -n "$sshd_up" ] && return 0
  mkdir -p "$d"
  ssh-keygen -q -t ed25519 -N '' -f "$d/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$d/key" ||
    return 1
  cp "$d/key.pub" "$d/authorized_keys"
  # sshd refuses to start without it; as root it is made, as anyone else it is there or not.
  [ -d /run/sshd ] || mkdir -m 755 /run/sshd 2>/dev/null
  port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$d/config" <<CONFIG
ListenAddress 127.0.0.1:$port
HostKey $d/host_key
AuthorizedKeysFile $d/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
PrintMotd no
PrintLastLog no
AcceptEnv LANG LC_*
CONFIG
  /usr/sbin/sshd -D -e -f "$d/config" >"$d/sshd.log" 2>&1 &
  pids+=($!)
  listening() { grep -q "Server listening" "$d/sshd.log"; }
  wait_for 10000 listening || { echo "sshd: $(tail -n 3 "$d/sshd.log")" >"$cdir/sshd.log"; return 1; }
  ssh_cmd="ssh -F none -p $port -i $d/key -o BatchMode=yes -o StrictHostKeyChecking=no"
  ssh_cmd+=" -o UserKnownHostsFile=$d/known_hosts -o SendEnv=LC_ALL"
  sshd_up=1
}

term_start() {
  local remote="bash $here/session.sh $1 $bin $3"
  start_sshd || return 1
  sock=$1/tmux.sock
  if [ "$case" = ssh ]; then
    tmux_server "$sock" new-session -d -x 80 -y 25 "$ssh_cmd -t 127.0.0.1 '$remote' 2>$1/ssh.log"
  else
    # The server ends a few seconds after its client does, with the session in it.
    tmux_server "$sock" new-session -d -x 80 -y 25 \
      "mosh --predict=never --ssh='$ssh_cmd' --server='MOSH_SERVER_NETWORK_TMOUT=5 mosh-server' 127.0.0.1 -- $remote 2>$1/mosh.log"
  fi
}
term_key() { tmux_key "$sock" "$1"; }
term_dump() { tmux_dump "$sock" "$1"; }
term_cursor() { tmux_cursor "$sock"; }
term_stop() { tmux -S "$sock" kill-server >/dev/null 2>&1; }
