"""Checks a screenshot of an X terminal's window (xterm, rxvt-unicode) against the screen
expected, by its pixels.

Usage: pixels.py SHOT.ppm EXPECT BORDER BACKGROUND CURSOR [COLUMNSxROWS]
  SHOT.ppm    the window as a binary PPM (import -window ID -depth 8 ppm:SHOT.ppm)
  EXPECT      the screen expected, as compare.awk reads it: 25 rows of "80 characters|80 classes"
  BORDER      the terminal's inner border in pixels
  BACKGROUND  the terminal's own background (-bg) as #rrggbb
  CURSOR      row,column of the cursor's cell, which is not looked at
  COLUMNSxROWS  the terminal's size in cells, 80x25 unless larger

The terminal draws with a bitmap font (the X server's built-in "fixed"), so a glyph has no grey
edges and stays inside its cell. Every pixel of a blank cell must be its class's background:
the light grey of palette colour 7 (229,229,229 in xterm and rxvt-unicode) in a bar (B), black in the text area, the
margin and a cleared cell (T, M, C). A cell with a character has only its background and its
foreground (black on light grey in a bar, light grey on black in the text), mostly background.
A cells are left out. The border, and on a larger terminal every cell outside the 80x25 block,
must stay in the terminal's own background. Prints the first difference and exits 1."""
import sys

from ppm import read_ppm

COLS, ROWS = 80, 25
GREY, BLACK = (229, 229, 229), (0, 0, 0)
# A class's background and the foreground of its characters.
COLOURS = {"B": (GREY, BLACK), "T": (BLACK, GREY), "M": (BLACK, GREY), "C": (BLACK, GREY)}
NAMES = {"B": "bar", "T": "text", "M": "margin", "C": "cleared"}


def hex_colour(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


def main():
    shot, expect, border, background, cursor = sys.argv[1:6]
    cols, rows = (int(n) for n in (sys.argv[6] if len(sys.argv) > 6 else "80x25").split("x"))
    border = int(border)
    theme = tuple(int(background[i : i + 2], 16) for i in (1, 3, 5))
    cursor = tuple(int(n) for n in cursor.split(",")) if "," in cursor else None
    width, height, pixels = read_ppm(shot)
    cw, rem_w = divmod(width - 2 * border, cols)
    ch, rem_h = divmod(height - 2 * border, rows)
    if rem_w or rem_h or cw <= 0 or ch <= 0:
        sys.exit(f"the window is {width}x{height}, not {cols}x{rows} cells and a border of {border}")

    def first_other(x0, x1, y0, y1, rgb, glyph=None):
        """The first pixel in [x0, x1) x [y0, y1) that is neither rgb nor glyph, as (x, y, its
        colour)."""
        want = bytes(rgb) * (x1 - x0)
        allowed = {bytes(rgb), bytes(glyph or rgb)}
        for y in range(y0, y1):
            line = pixels[(y * width + x0) * 3 : (y * width + x1) * 3]
            if line != want:
                for i in range(x1 - x0):
                    if line[3 * i : 3 * i + 3] not in allowed:
                        return x0 + i, y, tuple(line[3 * i : 3 * i + 3])
        return None

    def share(x0, x1, y0, y1, rgb):
        """The part of the pixels in [x0, x1) x [y0, y1) that are rgb."""
        n = sum(pixels[(y * width + x) * 3 : (y * width + x) * 3 + 3] == bytes(rgb)
                for y in range(y0, y1) for x in range(x0, x1))
        return n / ((x1 - x0) * (y1 - y0))

    with open(expect) as f:
        rows = [line.rstrip("\n") for line in f]
    for r, line in enumerate(rows[:ROWS], 1):
        text, classes = line[:COLS], line[COLS + 1 : 2 * COLS + 1]
        for c in range(1, COLS + 1):
            k = classes[c - 1]
            if k not in COLOURS or (r, c) == cursor:
                continue
            back, fore = COLOURS[k]
            blank = text[c - 1] == " "
            x0, y0 = border + (c - 1) * cw, border + (r - 1) * ch
            bad = first_other(x0, x0 + cw, y0, y0 + ch, back, None if blank else fore)
            if bad:
                want = hex_colour(back) + ("" if blank else " or " + hex_colour(fore))
                print(f"row {r} column {c}: pixel ({bad[0]},{bad[1]}) is {hex_colour(bad[2])}, "
                      f"not {want} for a {NAMES[k]} cell")
                return 1
            if not blank and share(x0, x0 + cw, y0, y0 + ch, back) < 0.5:
                print(f"row {r} column {c}: '{text[c - 1]}' is drawn mostly in "
                      f"{hex_colour(fore)}, on a background not {hex_colour(back)}")
                return 1
    # The border: the strips above and below, then those at the sides; then what a larger
    # terminal has right of the block and below it.
    right, below = border + COLS * cw, border + ROWS * ch
    for x0, x1, y0, y1, what in ((0, width, 0, border, "border"),
                                 (0, width, height - border, height, "border"),
                                 (0, border, 0, height, "border"),
                                 (width - border, width, 0, height, "border"),
                                 (right, width, 0, height, "right of the block"),
                                 (0, width, below, height, "below the block")):
        bad = first_other(x0, x1, y0, y1, theme)
        if bad:
            print(f"pixel ({bad[0]},{bad[1]}) {what} is {hex_colour(bad[2])}, "
                  f"not the terminal's background {background}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
