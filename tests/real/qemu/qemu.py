"""Talks to the QEMU guest of the Linux console case over its two sockets.

Usage:
  qemu.py key MONITOR_SOCKET KEY      types KEY (a sendkey name: pgdn, esc, ctrl-c, ...)
  qemu.py picture MONITOR_SOCKET FILE the screen as the VGA card shows it (720x400), a PPM
  qemu.py up CONTROL_SOCKET SECONDS SERIAL_LOG   waits until the guest's control loop answers
                                      (fails at once when the kernel's log says it panicked)
  qemu.py run CONTROL_SOCKET COMMAND ARGUMENT...   a command of guest/ctl.sh, its answer printed
  qemu.py screen CONTROL_SOCKET       the screen as sgr_cells.awk writes it, from /dev/vcsa1
  qemu.py cursor CONTROL_SOCKET       the cursor as "row,column"
  qemu.py size CONTROL_SOCKET         the console's size as "COLUMNSxROWS"
  qemu.py outside CONTROL_SOCKET      the first cell beyond the top-left 80x25 that is not a
                                      blank in the console's normal attribute (light grey on
                                      black), as "row,column: character attribute"; nothing when
                                      there is none
  qemu.py files CONTROL_SOCKET NAME DIR   the files of session NAME, written into DIR

The control socket is the guest's second serial port; each command goes with a number of its
own and its answer ends in "END number", so that what an earlier, abandoned command left on
the line is passed over."""
import os
import socket
import sys
import time

# VGA's colour order (blue first) to the terminal palette's (red first), as the dumps of the
# other terminals give colours.
VGA_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
CODES = "0123456789abcdef"
# The reader's block, and the attribute of a console cell nothing has written since a clear.
BLOCK_ROWS, BLOCK_COLUMNS = 25, 80
NORMAL = 0x07


def connect(path, timeout=5.0):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(timeout)
    s.connect(path)
    return s


def read_until(s, marker, limit):
    buf = b""
    deadline = time.monotonic() + limit
    while marker not in buf:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = s.recv(65536)
        if not chunk:
            raise OSError("the socket closed")
        buf += chunk
    return buf


def monitor(path, command):
    with connect(path) as s:
        read_until(s, b"(qemu) ", 5)
        s.sendall(command.encode() + b"\n")
        read_until(s, b"(qemu) ", 5)


def run(path, *args, limit=5.0):
    seq = "%d.%d" % (os.getpid(), time.monotonic_ns())
    with connect(path) as s:
        s.sendall((" ".join((seq,) + args) + "\n").encode())
        buf = read_until(s, ("END %s\n" % seq).encode(), limit)
    lines = buf.decode("ascii", "replace").split("\n")
    end = lines.index("END " + seq)
    return lines[:end]


def answer(lines, tag):
    """The hex of the first answer line with this tag, as bytes."""
    for line in lines:
        if line.startswith(tag + " "):
            return bytes.fromhex(line[len(tag) + 1 :].split(" ")[-1])
    raise OSError("no %s in the answer" % tag)


def vcsa(path):
    data = answer(run(path, "screen"), "SCREEN")
    return data[0], data[1], data[2], data[3], data[4:]


def outside(path):
    rows, cols, _, _, cells = vcsa(path)
    for r in range(rows):
        for c in range(cols):
            ch, a = cells[2 * (r * cols + c)], cells[2 * (r * cols + c) + 1]
            if (r >= BLOCK_ROWS or c >= BLOCK_COLUMNS) and (ch, a) != (ord(" "), NORMAL):
                return "%d,%d: %r 0x%02x" % (r + 1, c + 1, chr(ch), a)
    return ""


def screen(path):
    rows, cols, x, y, cells = vcsa(path)
    out = []
    for r in range(rows):
        text, attrs = "", ""
        for c in range(cols):
            ch, a = cells[2 * (r * cols + c)], cells[2 * (r * cols + c) + 1]
            text += chr(ch) if 32 <= ch < 127 else "?"
            fg = VGA_TO_ANSI[a & 7] + (8 if a & 8 else 0)
            # Bit 7 blinks (or lightens the background): no attribute the reader writes has it.
            bg = "x" if a & 0x80 else CODES[VGA_TO_ANSI[(a >> 4) & 7]]
            attrs += CODES[fg] + bg
        out.append(text[:BLOCK_COLUMNS] + "|" + attrs[: 2 * BLOCK_COLUMNS])
    return out, (y + 1, x + 1)


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    try:
        if cmd == "key":
            monitor(path, "sendkey " + sys.argv[3])
        elif cmd == "picture":
            monitor(path, "screendump " + sys.argv[3])
        elif cmd == "up":
            deadline = time.monotonic() + float(sys.argv[3])
            # A case killed while the guest boots leaves this wait behind: it ends with it.
            case = os.getppid()
            while True:
                if os.getppid() != case:
                    sys.exit("the case that waited for the guest has ended")
                try:
                    run(path, "ping", limit=0.5)
                    break
                except OSError:
                    try:
                        with open(sys.argv[4], errors="replace") as f:
                            log = f.read()
                    except FileNotFoundError:
                        log = ""
                    if "Kernel panic" in log:
                        sys.exit(log[log.index("Kernel panic"):].split("\n")[0])
                    if time.monotonic() > deadline:
                        sys.exit("the guest did not answer within %s s" % sys.argv[3])
                    time.sleep(0.2)
        elif cmd == "run":
            print("\n".join(run(path, *sys.argv[3:])))
        elif cmd == "screen":
            print("\n".join(screen(path)[0]))
        elif cmd == "cursor":
            print("%d,%d" % screen(path)[1])
        elif cmd == "size":
            rows, cols = vcsa(path)[:2]
            print("%dx%d" % (cols, rows))
        elif cmd == "outside":
            print(outside(path))
        elif cmd == "files":
            for line in run(path, "files", sys.argv[3]):
                if line.startswith("FILE "):
                    _, name, data = (line.split(" ") + [""])[:3]
                    with open(os.path.join(sys.argv[4], name + ".part"), "wb") as f:
                        f.write(bytes.fromhex(data))
                    os.replace(os.path.join(sys.argv[4], name + ".part"),
                               os.path.join(sys.argv[4], name))
        else:
            sys.exit("qemu.py: no command " + cmd)
    except OSError as e:
        sys.exit("qemu.py %s: %s" % (cmd, e))


if __name__ == "__main__":
    main()
