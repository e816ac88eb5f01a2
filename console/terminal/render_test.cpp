// The mirror's output, fed straight into a real terminal emulator (libvterm), must leave it
// showing exactly the model, whatever the model went through and whatever the terminal lacks.
#include "console/terminal/render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>

#include "console/host.h"
#include "console/model.h"
#include "console/too_small.h"
#include "tests/support/con_ops.h"
#include "tests/support/xterm_caps.h"

namespace con {
namespace {

constexpr int kPcFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }

  // The cell as a PC cell: colour indices back to PC numbers, -1 for the default colour.
  Cell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    Cell out;
    out.ch = c.chars[0] == 0 ? ' ' : static_cast<char>(c.chars[0]);
    auto pc = [](const VTermColor& k, bool is_default) -> int {
      if (is_default) return -1;
      const int i = k.indexed.idx;
      return kPcFromAnsi[i & 7] + (i >= 8 ? 8 : 0);
    };
    out.attr.fg = static_cast<std::int8_t>(pc(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg)));
    out.attr.bg = static_cast<std::int8_t>(pc(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg)));
    if (c.attrs.bold && out.attr.fg >= 0 && out.attr.fg < 8) out.attr.fg += 8;
    out.attr.blink = c.attrs.blink;
    reverse_ = c.attrs.reverse;
    return out;
  }
  bool reverse_at(int row, int col) const {
    cell(row, col);
    return reverse_;
  }
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  mutable bool reverse_ = false;
};

// Compares the emulator with the model: characters everywhere, colours where they show (a
// blank shows only its background), and blank default cells outside the 80x25 frame. The
// last cell of the screen is left out where the terminal has no way to write it.
testing::AssertionResult matches(const Emulator& e, const Screen& s, bool mono = false,
                                 bool corner_unwritable = false) {
  for (int r = 0; r < e.rows(); ++r) {
    for (int c = 0; c < e.cols(); ++c) {
      if (corner_unwritable && r == e.rows() - 1 && c == e.cols() - 1) continue;
      Cell want = (r < kRows && c < kCols) ? s.at(c + 1, r + 1) : Cell{' ', kTerminalColours};
      Cell got = e.cell(r, c);
      bool ok = got.ch == want.ch;
      if (mono) {
        ok = ok && e.reverse_at(r, c) == (want.attr.bg > 0);
      } else if (want.ch == ' ') {
        ok = ok && got.attr.bg == want.attr.bg;
      } else {
        ok = ok && got.attr == want.attr;
      }
      if (!ok) {
        return testing::AssertionFailure()
               << "row " << r + 1 << " column " << c + 1 << ": terminal '" << got.ch << "' fg "
               << int(got.attr.fg) << " bg " << int(got.attr.bg) << ", model '" << want.ch
               << "' fg " << int(want.attr.fg) << " bg " << int(want.attr.bg);
      }
    }
  }
  const VTermPos p = e.cursor();
  if (p.row != s.cursor_row() - 1 || p.col != s.cursor_col() - 1) {
    return testing::AssertionFailure() << "cursor at " << p.row + 1 << "," << p.col + 1
                                       << ", model at " << s.cursor_row() << "," << s.cursor_col();
  }
  return testing::AssertionSuccess();
}

// The console operations themselves (con_*) on a host that passes each line move and bell of
// the model on to the mirror, as the terminal back end does, and sends a frame when asked.
struct Rig final : Host, conops::OnConsole {
  Renderer r;
  Emulator e;
  Rig(Caps caps, int rows = kRows, int cols = kCols)
      : r(std::move(caps), rows, cols), e(rows, cols) {
    attach(*this);
  }
  ~Rig() override { detach(); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // No key ever waits: these tests only draw.
  bool ready() const override { return false; }
  bool undecided() const override { return false; }
  unsigned char pop() override { return 0; }
  void read_waiting_input() override {}
  void show_and_wait(const Screen&) override {}
  void lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) override {
    r.note_lines(insert, row, count, win, blank);
  }
  void bell() override { r.note_bell(); }

  const Screen& model() const { return screen(); }
  std::string frame() {
    std::string out;
    r.frame(model(), out);
    e.feed(out);
    return out;
  }
};

// Random console work in batches, a frame after each, as the console sends one whenever the
// program waits: mostly short batches, now and then a long one that changes much at once.
void random_work(Rig& g, std::mt19937& rng, int batches) {
  for (int i = 0; i < batches; ++i) {
    conops::random_work(g, rng, rng() % 8 == 0 ? 150 : 1 + static_cast<int>(rng() % 8));
    g.frame();
  }
}

Caps without(Caps c, std::initializer_list<Cap> gone) {
  for (Cap m : gone) c[m].clear();
  return c;
}

TEST(Renderer, RandomWorkLeavesTheTerminalShowingTheModel) {
  Caps xterm = testcaps::xterm_caps();
  Caps no_bce = xterm;
  no_bce.bce = false;
  Caps eight = xterm;
  eight.colors = 8;
  Caps old = without(xterm, {Cap::indn, Cap::rin, Cap::hpa, Cap::vpa, Cap::op, Cap::il, Cap::dl});
  Caps bare = without(xterm, {Cap::csr, Cap::indn, Cap::rin, Cap::il, Cap::dl, Cap::il1, Cap::dl1,
                              Cap::ind, Cap::ri, Cap::el, Cap::cuu, Cap::cud, Cap::cuf, Cap::cub});
  // ansi, cons25, sun: the cursor wraps as soon as the last column is written, so the last cell
  // of the screen cannot be written as itself.
  Caps no_xenl = xterm;
  no_xenl.xenl = false;
  Caps no_xenl_nor_ich = without(no_xenl, {Cap::ich, Cap::ich1});
  struct Kind {
    const char* name;
    Caps caps;
    int rows, cols;
    bool corner_unwritable = false;
  };
  const Kind kinds[] = {
      {"xterm", xterm, 25, 80},
      {"no back-colour erase", no_bce, 25, 80},
      {"8 colours", eight, 25, 80},
      {"no parameter scrolls", old, 25, 80},
      {"cursor addressing only", bare, 25, 80},
      {"a larger terminal", xterm, 30, 100},
      {"automatic margins without xenl", no_xenl, 25, 80},
      {"... nor insert-character", no_xenl_nor_ich, 25, 80, true},
  };
  for (const Kind& k : kinds) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message() << k.name << ", seed " << seed);
      Rig g(k.caps, k.rows, k.cols);
      std::mt19937 rng(seed);
      random_work(g, rng, 50);
      ASSERT_TRUE(matches(g.e, g.model(), false, k.corner_unwritable));
    }
  }
}

// xterm's entry with no colours: a monochrome terminal.
Caps colourless_xterm_caps() {
  Caps mono = testcaps::xterm_caps();
  mono.colors = -1;
  mono[Cap::setaf].clear();
  mono[Cap::setab].clear();
  return mono;
}

TEST(Renderer, WithoutColoursTheLightBarsAreReverseVideo) {
  const Caps mono = colourless_xterm_caps();
  Rig g(mono);
  g.text_background(7);
  g.text_color(0);
  g.write("  a bar  ");
  g.text_background(0);
  g.text_color(7);
  g.go_to(4, 2);
  g.write("text");
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model(), true));
  EXPECT_TRUE(g.e.reverse_at(0, 3));
  EXPECT_FALSE(g.e.reverse_at(1, 4));
}

// xterm, tmux and VTE leave reverse video out of what they erase, back-colour erase or not, so
// a bar's blanks are written. libvterm keeps it in, so the bytes themselves are looked at.
TEST(Renderer, WithoutColoursAReversedBlankIsWrittenNotErased) {
  const Caps mono = colourless_xterm_caps();
  ASSERT_TRUE(mono.bce);
  Rig g(mono);
  g.text_background(7);
  g.text_color(0);
  const std::string bar = std::string(20, ' ') + "a title" + std::string(52, ' ');
  g.write(bar.c_str());
  const std::string out = g.frame();
  EXPECT_TRUE(matches(g.e, g.model(), true));
  EXPECT_NE(out.find(bar), std::string::npos) << "the bar's blanks erased: " << out;
}

TEST(Renderer, NothingChangedSendsNothing) {
  Rig g(testcaps::xterm_caps());
  g.write("some text");
  g.frame();
  EXPECT_EQ(g.frame(), "");
  g.go_to(1, 1);
  g.write("some");  // the same characters again
  g.go_to(10, 1);
  EXPECT_EQ(g.frame(), "");
}

TEST(Renderer, ABellWrittenRingsTheTerminalAndChangesNothingElse) {
  Rig g(testcaps::xterm_caps());
  g.write("text");
  g.frame();
  g.write("\a");
  EXPECT_EQ(g.frame(), "\a");
  EXPECT_EQ(g.frame(), "") << "the bell rang again";
}

// A line move of the model is one line operation of the terminal: the rows that moved are not
// sent again, only the row brought in. Each row holds a letter of its own, so that a move
// repeated at the wrong row costs whole rows.
TEST(Renderer, ALineMoveIsSentAsALineOperation) {
  struct Case {
    const char* name;
    void (*move)(Rig&);  // in the window of rows 1..24
    int row_in;          // the row it brings in
    // On xterm: the region set to the window, the cursor to the new text, one index there.
    const char* sent;
  };
  const Case cases[] = {
      {"delete_line", [](Rig& g) { g.go_to(1, 2), g.delete_line(); }, 24,
       "\x1b[2;24r\x1b[24;4H\nnew"},
      {"insert_line", [](Rig& g) { g.go_to(1, 2), g.insert_line(); }, 2,
       "\x1b[2;24r\x1b[2;4H\x1bMnew"},
      {"a write's scroll", [](Rig& g) { g.go_to(1, 24), g.write("\n"); }, 24,
       "\x1b[1;24r\x1b[24;4H\nnew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig g(testcaps::xterm_caps());
    for (int y = 1; y <= 24; ++y) {
      g.go_to(1, y);
      g.write(std::string(60, static_cast<char>('A' + y - 1)).c_str());
    }
    g.frame();
    g.window(1, 1, 80, 24);
    c.move(g);
    g.window(1, 1, 80, 25);
    g.go_to(4, c.row_in);
    g.write("new");
    const std::string out = g.frame();
    EXPECT_TRUE(matches(g.e, g.model()));
    for (int y = 1; y <= 24; ++y) {
      EXPECT_EQ(out.find(std::string(3, static_cast<char>('A' + y - 1))), std::string::npos)
          << "the row of " << char('A' + y - 1) << "s was sent again";
    }
    EXPECT_LT(out.size(), 40u);
    EXPECT_EQ(out, c.sent);
  }
}

// Blanks are erased or written, whichever is shorter, the move on after an erase counted; where
// the two cost the same a row's blank end is erased and a run between words is written. Each
// case changes row 1 from `before` to `after`, the cursor at column 20 of row 3 both times.
TEST(Renderer, BlanksAreErasedOrWrittenByTheirCost) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    const char* sent;
  };
  const Case cases[] = {
      {"a blank end as long to erase as to write", "abcdef", "abc", "\x1b[1;4H\x1b[K\x1b[3;20H"},
      {"a blank end shorter to write", "abcde", "abc", "\x1b[1;4H  \x1b[3;20H"},
      {"eight blanks inside: the erase and the move past it cost as much as writing",
       "abcxxxxxxxxdefghijklm", "abc        DEFghijklm", "\x1b[1;4H        DEF\n\n\x1b[5C"},
      {"twenty blanks inside: erased in place", "abcxxxxxxxxxxxxxxxxxxxxdefghijklmnopqrstuvwxyz",
       "abc                    DEFghijklmnopqrstuvwxyz", "\x1b[1;4H\x1b[20X\x1b[24GDEF\n\n\x1b[7D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig g(testcaps::xterm_caps());
    g.write(c.before);
    g.go_to(20, 3);
    g.frame();
    g.go_to(1, 1);
    g.write(std::string(std::strlen(c.before), ' ').c_str());
    g.go_to(1, 1);
    g.write(c.after);
    g.go_to(20, 3);
    const std::string out = g.frame();
    EXPECT_TRUE(matches(g.e, g.model()));
    EXPECT_EQ(out, c.sent);
  }
}

// Where the last cell of the screen cannot be written at all, the mirror must not believe it
// written: a line move would carry the belief to a cell that can be.
TEST(Renderer, AnUnwritableLastCellIsNotBelievedWritten) {
  Caps caps = without(testcaps::xterm_caps(), {Cap::ich, Cap::ich1});
  caps.xenl = false;
  caps.bce = false;  // so a coloured blank is written, not erased
  Rig g(caps);
  for (int y = 1; y <= 24; ++y) {
    g.go_to(1, y);
    g.write(("row " + std::to_string(y)).c_str());
  }
  g.text_background(3);
  g.go_to(1, 25);
  g.clear_eol();
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model(), false, true));
  g.go_to(1, 1);
  g.delete_line();  // row 25, with the cell the terminal lacks, moves up a row
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model(), false, true));
}

// The last cell goes in by way of the one before it and an inserted blank; the mirror must
// believe it holds what the terminal shows there, or a blank put back later is never sent.
TEST(Renderer, TheLastCellWrittenByWayOfItsNeighbourIsBelievedWritten) {
  Caps caps = testcaps::xterm_caps();
  caps.xenl = false;
  Rig g(caps);
  g.window(2, 1, 80, 25);  // narrowed, so the rows moved below are rewritten, not scrolled
  g.go_to(78, 24);
  g.write("XY");
  g.frame();
  g.go_to(1, 1);
  g.insert_line();  // "XY" moves into the last row
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model()));
  g.delete_line();
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model()));
}

TEST(Renderer, ASmallTerminalShowsAMessageThenTheWholeScreenAgain) {
  Rig g(testcaps::xterm_caps(), 24, 80);
  g.write("hello");
  const std::vector<std::string> text = {"first row", "second row"};
  std::string out;
  g.r.message(text, out);
  g.e.feed(out);
  auto row = [&](int r) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += g.e.cell(r, c).ch;
    return line;
  };
  EXPECT_EQ(row(0), "first row" + std::string(71, ' '));
  EXPECT_EQ(row(1), "second row" + std::string(70, ' '));
  EXPECT_EQ(g.e.cell(0, 0).attr, kTerminalColours);
  out.clear();
  g.r.message(text, out);
  EXPECT_EQ(out, "") << "the message is sent once";
  g.write(" world");  // keys go on working meanwhile
  g.e.~Emulator();
  new (&g.e) Emulator(25, 80);
  g.r.resize(25, 80);
  g.frame();
  EXPECT_TRUE(matches(g.e, g.model()));
}

// One row where the terminal is 80 columns or wider, whatever its size; below that a shorter
// form, word-wrapped to one column less than the width.
TEST(TooSmallMessage, FitsTheTerminal) {
  struct Case {
    int cols, lines;
    const char* text;
  };
  const Case cases[] = {
      {80, 24, "tumbledoc needs a terminal of 80x25; this is 80x24. Enlarge it or press Esc."},
      {65535, 24,
       "tumbledoc needs a terminal of 80x25; this is 65535x24. Enlarge it or press Esc."},
      {70, 20, "tumbledoc needs a terminal of 80x25, not 70x20; Esc quits."},
      {30, 10, "tumbledoc needs a terminal of\n80x25, not 30x10; Esc quits."},
      {20, 10, "tumbledoc needs a\nterminal of 80x25,\nnot 20x10; Esc\nquits."},
      {20, 2, "tumbledoc needs a\nterminal of 80x25,"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows = too_small_message(c.cols, c.lines);
    std::string got;
    for (const std::string& row : rows) {
      got += got.empty() ? "" : "\n";
      got += row;
      EXPECT_LT(static_cast<int>(row.size()), c.cols) << c.cols << "x" << c.lines;
    }
    EXPECT_EQ(got, c.text) << c.cols << "x" << c.lines;
  }
}

}  // namespace
}  // namespace con
