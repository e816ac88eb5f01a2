#!/usr/bin/env bash
# Makes the README's picture, docs/tumbledoc.png: the reader's first screen in xterm, from the
# screenshot the real-terminal suite's xterm-dark case takes and checks pixel by pixel. The
# terminal's own border is cut off, and each pixel drawn as 2x2 so that xterm's bitmap font
# reads well on today's screens; the PNG has a palette of the screen's colours and no time
# stamp, so the same screen gives the same file.
#   scripts/make-picture.sh [--bin BINARY] [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bin_args=()
if [ "${1:-}" = --bin ]; then bin_args=(--bin "$2"); shift 2; fi
out=${1:-docs/tumbledoc.png}
case=xterm-dark session=keys

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
if ! TUMBLEDOC_REAL_SHOTS=$shots tests/real/run.sh "${bin_args[@]}" "$case" >"$shots/run.log"; then
  cat "$shots/run.log" >&2
  echo "make-picture: the $case case failed; no picture made" >&2
  exit 1
fi
shot=$shots/$case.$session.ppm
[ -f "$shot" ] || { echo "make-picture: the $case case kept no screenshot of its first screen" >&2; exit 1; }

PYTHONDONTWRITEBYTECODE=1 python3 - "$shot" "$out" <<'PY'
import struct
import sys
import zlib

sys.path.insert(0, "tests/real/pixels")
from ppm import read_ppm

SCALE = 2
width, height, data = read_ppm(sys.argv[1])
rows = [[data[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(width)]
        for y in range(height)]

# The border: the rows and columns at the edges all in the corner's colour, the terminal's own
# background around the reader's block.
border = rows[0][0]
top, bottom, left, right = 0, height, 0, width
while top < bottom and all(p == border for p in rows[top]): top += 1
while bottom > top and all(p == border for p in rows[bottom - 1]): bottom -= 1
while left < right and all(rows[y][left] == border for y in range(top, bottom)): left += 1
while right > left and all(rows[y][right - 1] == border for y in range(top, bottom)): right -= 1
block = [row[left:right] for row in rows[top:bottom]]
if not block or not block[0]:
    sys.exit("make-picture: the screenshot is all border")

palette = sorted({p for row in block for p in row})
if len(palette) > 256:
    sys.exit(f"make-picture: {len(palette)} colours, more than a palette holds")
index = {p: i for i, p in enumerate(palette)}
raw = bytearray()
for row in block:
    line = bytes(index[p] for p in row for _ in range(SCALE))
    for _ in range(SCALE):
        raw += b"\0" + line


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


w, h = len(block[0]) * SCALE, len(block) * SCALE
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0)) +
       chunk(b"PLTE", b"".join(palette)) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
       chunk(b"IEND", b""))
with open(sys.argv[2], "wb") as f:
    f.write(png)
print(f"make-picture: {sys.argv[2]}, {w}x{h}, {len(palette)} colours, {len(png)} bytes")
PY
