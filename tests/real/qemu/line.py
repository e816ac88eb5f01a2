"""A serial line at a given speed between the terminal it runs in and a QEMU guest's serial port.

Usage: line.py SOCKET BAUD LOG

SOCKET is the guest's serial port (QEMU's "-serial unix:SOCKET,server=on"). What the guest
sends goes to standard output no faster than the line carries it, and what the terminal sends
(its keys, its answers) goes to the guest byte after byte, each a character's time after the
one before: ten bits (a start bit, eight data bits, a stop bit) at BAUD. The line holds no more
than a UART's FIFO of the guest's output: the rest waits in the guest, whose kernel counts it
as not yet sent, as it does on a real line.

LOG starts with "start MS", the wall clock's milliseconds since the epoch as the line started,
then has a line for each piece that went over: "MS in N" (N bytes to the guest) and "MS out N"
(N bytes to the terminal), MS the milliseconds since the start. The line ends when the guest's
port or the terminal goes away."""
import os
import select
import socket
import sys
import termios
import time
import tty

# What the guest hands over at once, as a 16550's transmit FIFO does.
FIFO_BYTES = 16
BITS_PER_CHARACTER = 10


def main():
    path, baud, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    char_time = BITS_PER_CHARACTER / baud
    guest = socket.socket(socket.AF_UNIX)
    guest.connect(path)
    guest.setblocking(False)
    saved = termios.tcgetattr(0) if os.isatty(0) else None
    if saved is not None:
        tty.setraw(0)
    start = time.monotonic()
    log = open(log_path, "w", buffering=1)
    log.write("start %d\n" % (time.time() * 1000 - (time.monotonic() - start) * 1000))

    def note(direction, n):
        log.write("%d %s %d\n" % ((time.monotonic() - start) * 1000, direction, n))

    keys = bytearray()
    out_free = in_free = start  # when the line is free again in each direction
    try:
        while True:
            now = time.monotonic()
            waits = [r for r, due in ((guest, out_free),) if due <= now]
            timeout = max(0.0, out_free - now) if out_free > now else None
            if keys:
                send_in = max(0.0, in_free - now)
                timeout = send_in if timeout is None else min(timeout, send_in)
            readable, _, _ = select.select(waits + [0], [], [], timeout)
            now = time.monotonic()
            if guest in readable:
                try:
                    data = guest.recv(FIFO_BYTES)
                except BlockingIOError:
                    data = None
                if data == b"":
                    return
                if data:
                    os.write(1, data)
                    note("out", len(data))
                    out_free = max(out_free, now) + len(data) * char_time
            if 0 in readable:
                data = os.read(0, 4096)
                if not data:
                    return
                keys += data
            if keys and in_free <= now:
                try:
                    guest.send(keys[:1])
                except BlockingIOError:
                    continue
                del keys[:1]
                note("in", 1)
                in_free = max(in_free, now) + char_time
    except (BrokenPipeError, ConnectionResetError):
        return
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)


if __name__ == "__main__":
    main()
