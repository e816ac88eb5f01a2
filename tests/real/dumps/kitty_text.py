"""Prints kitty's screen with its colours as SGR (what `kitty @ get-text --ansi` prints), asked
straight over kitty's remote-control socket: the `kitty @` client takes most of a second to
start, too slow to poll the screen with.
Usage: kitty_text.py SOCKET_PATH KITTY_VERSION (as "0.26.5")"""
import json
import socket
import sys

PREFIX, SUFFIX = b"\x1bP@kitty-cmd", b"\x1b\\"
version = [int(n) for n in sys.argv[2].split(".")]
cmd = {"cmd": "get-text", "version": version, "payload": {"ansi": True}}
with socket.socket(socket.AF_UNIX) as s:
    s.settimeout(3)
    s.connect(sys.argv[1])
    s.sendall(PREFIX + json.dumps(cmd).encode() + SUFFIX)
    buf = b""
    while not buf.endswith(SUFFIX):
        chunk = s.recv(65536)
        if not chunk:
            break
        buf += chunk
if not buf.startswith(PREFIX) or not buf.endswith(SUFFIX):
    sys.exit("kitty sent no answer")
reply = json.loads(buf[len(PREFIX):-len(SUFFIX)])
if not reply.get("ok"):
    sys.exit(reply.get("error", "kitty refused get-text"))
sys.stdout.write(reply["data"])
