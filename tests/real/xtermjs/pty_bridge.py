"""Runs a command on a pseudo-terminal for a terminal emulator that has none of its own (xterm.js
in Node, where node-pty has no build): what comes on standard input goes to the terminal, what
the command writes there comes out on standard output. The terminal has its size before the
command starts. When standard input ends, the terminal hangs up, as when a window is closed:
the command's session gets SIGHUP.
Usage: pty_bridge.py ROWS COLUMNS COMMAND [ARGUMENT...]"""
import fcntl
import os
import select
import signal
import struct
import sys
import termios


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rows, cols = int(sys.argv[1]), int(sys.argv[2])
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        try:
            os.execvp(sys.argv[3], sys.argv[3:])
        finally:
            os._exit(127)
    os.close(slave)
    stdin, stdout = sys.stdin.fileno(), sys.stdout.fileno()
    while True:
        ready, _, _ = select.select([master, stdin], [], [])
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every process holding the terminal has closed it
                data = b""
            if not data:
                break
            os.write(stdout, data)
        if stdin in ready:
            data = os.read(stdin, 65536)
            if not data:
                os.close(master)
                try:
                    os.killpg(pid, signal.SIGHUP)
                except ProcessLookupError:
                    pass
                break
            os.write(master, data)
    os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
