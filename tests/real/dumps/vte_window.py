"""A VTE terminal of 80x25 cells in a bare GTK 3 window, for the acceptance checks: it runs the
command given after the screen file in it and keeps the screen file up to date with what it shows.
Usage: /usr/bin/python3 vte_window.py SCREEN_FILE COMMAND [ARGUMENT...]   (DISPLAY set)

SCREEN_FILE gets the cursor as "row,column" (1-based) on its first line, then the 25 visible rows
as text; it is written anew (a write then a rename, so a reader never sees half of it) whenever
the screen or the cursor changed. It is first written once the command runs, so its being there
says the terminal is up. Exits when its window closes, on SIGTERM or SIGINT, or when the command
cannot be started or the window is not 80x25 cells (status 1, the reason on standard error).

Keys come in as X key events typed into the window (VTE's own key mapping does the encoding):
with no window manager X gives the keyboard focus to the window under the pointer, and GTK takes
that focus as its own, so nothing here synthesises keys."""
import os
import signal
import sys

try:
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Vte", "2.91")
    from gi.repository import GLib, Gtk, Vte
except (ImportError, ValueError) as e:
    sys.exit("vte_window: needs GTK 3 and VTE 2.91 for Python (python3-gi, gir1.2-vte-2.91): %s" % e)

COLUMNS, ROWS = 80, 25


def quiet_deprecation(domain, level, message, _data):
    # 0.70 warns on every read that the attribute array is deprecated; it is what tells rows apart.
    if "deprecated" not in message:
        GLib.log_default_handler(domain, level, message, None)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: vte_window.py SCREEN_FILE COMMAND [ARGUMENT...]")
    path, argv = sys.argv[1], sys.argv[2:]
    ok, _ = Gtk.init_check(sys.argv[:1])
    if not ok:
        sys.exit("vte_window: cannot open the display %r" % os.environ.get("DISPLAY", ""))

    GLib.log_set_handler("VTE", GLib.LogLevelFlags.LEVEL_WARNING, quiet_deprecation, None)
    window = Gtk.Window(title="vte")
    window.set_resizable(False)
    term = Vte.Terminal()
    term.set_size(COLUMNS, ROWS)
    term.set_scrollback_lines(1000)
    term.set_scroll_on_output(True)
    window.add(term)
    window.connect("destroy", lambda _w: Gtk.main_quit())
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, lambda: Gtk.main_quit() or False)

    state = {"spawned": False, "pending": False, "failed": None}

    def visible_rows():
        # The visible part, with where each character sits: a cleared screen moves into the
        # scrollback, so the screen's top is not row 0 of the buffer, and the adjustment of 0.70
        # counts from the oldest row kept, which "clear scrollback" moves. The text alone would
        # join a row that wrapped with the next one. The colours in these attributes are not
        # used: 0.70 leaves the blanks at the end of a row without them.
        text, attrs = term.get_text(None, None)
        grid = [[" "] * COLUMNS for _ in range(ROWS)]
        if not text or not attrs:
            return None, ["".join(r) for r in grid]
        # One attribute a character, or one a byte of its UTF-8 form.
        per_byte = len(attrs) != len(text)
        top = attrs[0].row
        i = 0
        for ch in text:
            a = attrs[i]
            i += len(ch.encode("utf-8")) if per_byte else 1
            y = a.row - top
            if ch != "\n" and 0 <= y < ROWS and 0 <= a.column < COLUMNS:
                grid[y][a.column] = ch
        return top, ["".join(r) for r in grid]

    def write_screen():
        state["pending"] = False
        size = (term.get_column_count(), term.get_row_count())
        if size != (COLUMNS, ROWS):
            # Its window got another size than it asked for: no screen to show.
            state["failed"] = "the terminal has %dx%d cells, not %dx%d" % (size + (COLUMNS, ROWS))
            if os.path.exists(path):
                os.remove(path)
            Gtk.main_quit()
            return False
        top, rows = visible_rows()
        col, row = term.get_cursor_position()
        tmp = path + ".part"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("%d,%d\n" % (row - top + 1, col + 1) if top is not None else "\n")
            for text in rows:
                f.write(text + "\n")
        os.replace(tmp, path)
        return False

    def changed(*_args):
        # One write for a burst of changes, once GTK is idle again.
        if state["spawned"] and not state["pending"]:
            state["pending"] = True
            GLib.idle_add(write_screen)

    def spawned(pty, result, *_data):
        try:
            pty.spawn_finish(result)
        except GLib.Error as e:
            state["failed"] = "cannot run %s: %s" % (argv[0], e.message)
            Gtk.main_quit()
            return
        state["spawned"] = True
        changed()

    term.connect("contents-changed", changed)
    term.connect("cursor-moved", changed)
    window.show_all()
    term.grab_focus()
    # The terminal's own spawn_async makes the pseudo-terminal UTF-8 (IUTF8) only once the child
    # runs, after what the session's first "stty -g" may have seen: the pseudo-terminal is made
    # and set up here first. Its spawn sets TERM as the terminal's would.
    pty = Vte.Pty.new_sync(Vte.PtyFlags.DEFAULT, None)
    pty.set_utf8(True)
    term.set_pty(pty)
    pty.spawn_async(None, argv, None, GLib.SpawnFlags.DEFAULT, None, None, -1, None, spawned, None)
    Gtk.main()
    if state["failed"] is not None:
        sys.exit("vte_window: " + state["failed"])


if __name__ == "__main__":
    main()
