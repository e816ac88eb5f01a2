// The reader as a user meets it: the real binary on a pseudo-terminal at 80x25 with
// TERM=xterm-256color, its output through libvterm, the cells, colours and cursor checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "document/document.h"
#include "tests/support/vtpty.h"

namespace {

const char kTitle[] =
    "                    Tamsel's Tone Tumble V2.2 Documentation                    ";
const char kStatus[] =
    "    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    ";

std::string binary() {
  const char* b = std::getenv("TUMBLEDOC_BIN");
  return b != nullptr && *b != '\0' ? b : TUMBLEDOC_PATH;
}

std::string doc_text(int r) {
  std::string s = doc_row(r);
  s.pop_back();
  return s;
}

// Keys as xterm sends them with the cursor keys in normal mode.
const char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kPgUp[] = "\x1b[5~", kPgDn[] = "\x1b[6~";
const char kHome[] = "\x1b[H", kEnd[] = "\x1b[F";

int step(int top, const std::string& key) {
  if (key == kUp) return top > 1 ? top - 1 : top;
  if (key == kDown) return top < 501 ? top + 1 : top;
  if (key == kPgUp) return std::max(1, top - 23);
  if (key == kPgDn) return std::min(501, top + 23);
  if (key == kHome) return 1;
  if (key == kEnd) return 501;
  return top;
}

struct Reader {
  vt::PtyTerm term{25, 80};

  explicit Reader(std::vector<std::string> env = {"TERM=xterm-256color"}) {
    env.push_back("LINES");
    env.push_back("COLUMNS");
    term.spawn({binary()}, {env});
    EXPECT_TRUE(term.pump_until([&] { return term.row_text(24) == std::string(kStatus) + " "; }))
        << term.screen_text();
    term.pump(30);
  }
  void key(const std::string& k) {
    term.send(k);
    term.pump(25);
  }
  // Waits (up to 3 s, however busy the machine) for the screen to show `top`.
  testing::AssertionResult settles_on(int top) {
    term.pump_until([&] { return static_cast<bool>(shows(top)); }, 3000);
    return shows(top);
  }

  // The screen a fresh start and a full redraw at `top` show: bars in black on light grey,
  // column 80 of both in the normal colours, document rows from column 4 in light grey on
  // black. The margin (columns 1..3) is blank; a one-row scroll brings it in with the black
  // background of the text colours, a redraw leaves it as the first clear made it.
  testing::AssertionResult shows(int top) const {
    auto bar = [&](int row, const char* text) -> testing::AssertionResult {
      if (term.row_text(row) != std::string(text) + " ") {
        return testing::AssertionFailure()
               << "row " << row + 1 << " is \"" << term.row_text(row) << "\"";
      }
      for (int c = 0; c < 79; ++c) {
        const vt::Cell cell = term.cell(row, c);
        if (cell.fg != 0 || cell.bg != 7)
          return testing::AssertionFailure() << "bar colours at " << c + 1;
      }
      const vt::Cell last = term.cell(row, 79);
      if (last.fg != -1 || last.bg != -1)
        return testing::AssertionFailure() << "column 80 is coloured";
      return testing::AssertionSuccess();
    };
    if (auto r = bar(0, kTitle); !r) return r;
    if (auto r = bar(24, kStatus); !r) return r;
    for (int y = 1; y <= 23; ++y) {
      const std::string want =
          "   " + doc_text(top + y - 1) + std::string(77 - doc_text(top + y - 1).size(), ' ');
      if (term.row_text(y) != want) {
        return testing::AssertionFailure()
               << "screen row " << y + 1 << " is \"" << term.row_text(y) << "\", document row "
               << top + y - 1 << " is \"" << want << "\"";
      }
      for (int c = 0; c < 80; ++c) {
        const vt::Cell cell = term.cell(y, c);
        const bool text = c >= 3 && c - 3 < static_cast<int>(doc_text(top + y - 1).size());
        if (c < 3 ? !(cell.bg == -1 || cell.bg == 0) : cell.bg != 0) {
          return testing::AssertionFailure()
                 << "background at row " << y + 1 << " column " << c + 1;
        }
        if (text && cell.fg != 7)
          return testing::AssertionFailure() << "text colour at row " << y + 1;
      }
    }
    if (term.cursor_row() != 24 || term.cursor_col() != 0 || !term.cursor_visible()) {
      return testing::AssertionFailure()
             << "cursor at " << term.cursor_row() + 1 << "," << term.cursor_col() + 1;
    }
    return testing::AssertionSuccess();
  }
};

// The modes a new terminal starts with: those of a pty whose program changes nothing.
termios fresh_modes() {
  vt::PtyTerm t;
  t.spawn({"sleep", "5"});
  return t.slave_termios();
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(EndToEnd, FirstScreen) {
  Reader r;
  EXPECT_TRUE(r.shows(1));
  EXPECT_EQ(r.term.row_text(1), std::string(80, ' ')) << "the first screen opens on an empty row";
  EXPECT_EQ(r.term.row_text(2).substr(3, 6), "/**** ");
  EXPECT_FALSE(r.term.alt_screen());
}

TEST(EndToEnd, PageKeys) {
  Reader r;
  int top = 1;
  for (const char* k : {kPgDn, kPgDn, kPgDn, kEnd, kPgUp, kHome}) {
    r.term.send(k);
    top = step(top, k);
    ASSERT_TRUE(r.settles_on(top)) << "after moving to top line " << top;
  }
}

TEST(EndToEnd, EscClearsTheScreenAndRestoresTheTerminal) {
  const termios before = fresh_modes();
  Reader r;
  r.term.send(kPgDn);
  ASSERT_TRUE(r.settles_on(24));
  r.term.send("\x1b");
  const auto status = r.term.wait_exit(3000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  for (int y = 0; y < 25; ++y) {
    ASSERT_EQ(r.term.row_text(y), std::string(80, ' ')) << "row " << y + 1;
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(r.term.cell(y, c).bg, 0) << "cleared in light grey on black";
  }
  EXPECT_EQ(r.term.cursor_row(), 0);
  EXPECT_EQ(r.term.cursor_col(), 0);
  EXPECT_TRUE(r.term.cursor_visible());
  // The modes the reader found are the modes it leaves, whatever it set meanwhile.
  EXPECT_TRUE(same_modes(r.term.slave_termios(), before));
}

TEST(EndToEnd, OneRowMovesEndOnTheScreenAFullRedrawShows) {
  Reader r;
  std::mt19937 rng(20261218);
  int top = 1;
  const char* rows[] = {kUp, kDown};
  const char* pages[] = {kPgUp, kPgDn, kHome, kEnd};
  for (int i = 0; i < 160; ++i) {
    const char* k = rng() % 8 == 0 ? pages[rng() % 4] : rows[rng() % 3 == 0 ? 0 : 1];
    r.term.send(k);
    top = step(top, k);
    if (i % 4 == 3) r.term.pump(15);
  }
  EXPECT_TRUE(r.settles_on(top)) << "top line " << top;
  // And the ends: Down at the last screen and Up at the first change nothing.
  struct End {
    const char* go;
    int top;
    const char* beyond;
  };
  for (const End& e : {End{kEnd, 501, kDown}, End{kHome, 1, kUp}}) {
    r.term.send(e.go);
    ASSERT_TRUE(r.settles_on(e.top));
    r.term.pump(50);
    r.term.take_output();
    r.key(e.beyond);
    r.term.pump(100);
    EXPECT_EQ(r.term.take_output(), "") << "at top line " << e.top;
    EXPECT_TRUE(r.shows(e.top));
  }
}

TEST(EndToEnd, WithoutColoursTheBarsStandOutInReverseVideo) {
  Reader r({"TERM=vt100"});
  EXPECT_EQ(r.term.row_text(0), std::string(kTitle) + " ");
  EXPECT_TRUE(r.term.cell(0, 0).reverse);
  EXPECT_TRUE(r.term.cell(24, 78).reverse);
  EXPECT_FALSE(r.term.cell(24, 79).reverse);
  EXPECT_FALSE(r.term.cell(2, 3).reverse);
  r.term.send(kPgDn);
  const std::string want = "   " + doc_text(24) + std::string(77 - doc_text(24).size(), ' ');
  r.term.pump_until([&] { return r.term.row_text(1) == want; });
  EXPECT_EQ(r.term.row_text(1), want);
  EXPECT_FALSE(r.term.cell(1, 3).reverse);
}

TEST(EndToEnd, RedirectedOutputIsTheGuideAsPlainText) {
  vt::PtyTerm term;
  term.spawn({binary()}, {{"TERM=xterm-256color"}, false, true});
  const std::string out = term.pipe_output();
  const auto status = term.wait_exit(3000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::string want;
  for (int r = 1; r <= 523; ++r) want += doc_row(r);
  EXPECT_EQ(out, want);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
