"""Reads a terminal's screen from a screenshot of its window, cell by cell, for terminals that
have no dump of their own (st, Alacritty): it learns how the terminal draws from a reference
sheet painted in it (paint_sheet.sh), then tells each cell's character, colours and the cursor.

Usage:
  glyphs.py learn SHOT.ppm SHEET.json    the sheet's screenshot to what it learnt; exits 1 while
                                         the sheet is not all drawn
  glyphs.py read SHOT.ppm SHEET.json     the cursor as "row,column" (empty when not found),
                                         then the 25 rows of 80 cells as sgr_cells.awk writes them

The grid comes from the sheet's two red cells; the colours (black and light grey as the
terminal draws palette colours 0 and 7, its own background, its cursor) from its blanks; the
characters from its glyphs, as masks of the pixels nearer the foreground than the background.
A cell's background is its commonest pixel, its foreground the pixel farthest from that; its
character is the sheet's glyph whose mask differs from the cell's in the fewest pixels (a blank
among them, so that a pixel or two of a neighbour's glyph leaves a blank blank). A colour far
from each of those learnt is x; the cursor's cell (a block or a frame in the cursor's colour)
has the colours ?? ."""
import json
import sys
from collections import Counter

from ppm import read_ppm

SHEET_ROWS = ((3, 33, 112, "text"), (4, 113, 126, "text"), (6, 33, 112, "bar"), (7, 113, 126, "bar"))


def dist(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


class Shot:
    def __init__(self, path):
        self.width, self.height, self.px = read_ppm(path)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.px[i : i + 3])

    def cell(self, g, r, c):
        """The pixels of cell (r, c), 1-based, row by row, as (r, g, b) tuples."""
        x0, y0, w = g["x"] + (c - 1) * g["w"], g["y"] + (r - 1) * g["h"], g["w"]
        out = []
        for y in range(y0, y0 + g["h"]):
            line = self.px[(y * self.width + x0) * 3 : (y * self.width + x0 + w) * 3]
            out.extend(zip(line[0::3], line[1::3], line[2::3]))
        return out


def colours(pixels):
    """The cell's background (commonest pixel) and foreground (farthest from it), or None."""
    counts = Counter(pixels)
    bg = counts.most_common(1)[0][0]
    fg = max(counts, key=lambda p: dist(p, bg))
    return bg, (fg if dist(fg, bg) > 40 else None)


def mask(pixels, bg, fg):
    ink = {p: dist(p, fg) < dist(p, bg) for p in set(pixels)}
    bits = 0
    for p in pixels:
        bits = bits << 1 | ink[p]
    return bits


def learn(shot):
    def reddish(p):
        return p[0] > 100 and p[0] - p[1] > 40 and p[0] - p[2] > 40

    red = [(x, y) for y in range(shot.height) for x in range(shot.width) if reddish(shot.at(x, y))]
    if not red:
        return None, "no red cells"
    mid = (min(y for _, y in red) + max(y for _, y in red)) / 2
    top = [p for p in red if p[1] < mid]
    low = [p for p in red if p[1] > mid]
    if not top or not low:
        return None, "not two red cells"
    x0, y0 = min(x for x, _ in top), min(y for _, y in top)
    w, h = max(x for x, _ in top) - x0 + 1, max(y for _, y in top) - y0 + 1
    if (min(x for x, _ in low), min(y for _, y in low)) != (x0 + 79 * w, y0 + 24 * h):
        return None, "the red cells are not 80x25 cells apart"
    g = {"x": x0, "y": y0, "w": w, "h": h}
    common = lambda r, c: Counter(shot.cell(g, r, c)).most_common(1)[0][0]
    # The cursor a block of its colour (whole, or a row short of the cell as Konsole draws it),
    # or (in a window without the focus) a frame of it: of the cell's two colours, the one
    # farther from the terminal's background. Konsole draws none until it has the focus.
    pal = {"0": common(4, 20), "7": common(7, 20), "d": common(10, 10)}
    pal["cursor"] = max((p for p in colours(shot.cell(g, 12, 40)) if p is not None),
                        key=lambda p: dist(p, pal["d"]))
    if dist(pal["cursor"], pal["d"]) < 40:
        return None, "no cursor yet at row 12, column 40"
    refs = [[" ", 0]]
    for r, first, last, scheme in SHEET_ROWS:
        bg, fg = (pal["0"], pal["7"]) if scheme == "text" else (pal["7"], pal["0"])
        for i in range(first, last + 1):
            pixels = shot.cell(g, r, i - first + 1)
            if colours(pixels)[1] is None:
                return None, f"no glyph yet for {chr(i)!r}"
            refs.append([chr(i), mask(pixels, bg, fg)])
    return {"grid": g, "palette": pal, "refs": refs}, None


def code(rgb, pal):
    name, best = min(((k, dist(rgb, v)) for k, v in pal.items() if k != "cursor"),
                     key=lambda kv: kv[1])
    return name if best < 30 else "x"


def read(shot, sheet):
    g, pal = sheet["grid"], {k: tuple(v) for k, v in sheet["palette"].items()}
    others = [v for k, v in pal.items() if k != "cursor"]

    def is_cursor(rgb):
        return dist(rgb, pal["cursor"]) < min(dist(rgb, v) for v in others)

    cursor, rows = "", []
    for r in range(1, 26):
        text, attrs = "", ""
        for c in range(1, 81):
            pixels = shot.cell(g, r, c)
            bg, fg = colours(pixels)
            at_cursor = is_cursor(bg) or (fg is not None and is_cursor(fg))
            if at_cursor and not cursor:
                cursor = f"{r},{c}"
            if at_cursor and not is_cursor(bg):
                # A frame: the cell's own glyph is what is inside it.
                pixels = [bg if is_cursor(p) else p for p in pixels]
                bg, fg = colours(pixels)
            if fg is None:
                text += " "
            else:
                m = mask(pixels, bg, fg)
                text += min(sheet["refs"], key=lambda ref: bin(ref[1] ^ m).count("1"))[0]
            if at_cursor:
                attrs += "??"
            else:
                attrs += (code(fg, pal) if fg is not None else "?") + code(bg, pal)
        rows.append(text + "|" + attrs)
    return cursor, rows


def main():
    cmd, shot, path = sys.argv[1], Shot(sys.argv[2]), sys.argv[3]
    if cmd == "learn":
        sheet, why = learn(shot)
        if sheet is None:
            sys.exit(why)
        with open(path, "w") as f:
            json.dump(sheet, f)
    elif cmd == "read":
        with open(path) as f:
            sheet = json.load(f)
        cursor, rows = read(shot, sheet)
        print(cursor)
        print("\n".join(rows))
    else:
        sys.exit("glyphs.py: no command " + cmd)


if __name__ == "__main__":
    main()
