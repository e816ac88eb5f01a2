// The reader as a user meets it: the real binary on a pseudo-terminal at 80x25 with
// TERM=xterm-256color, its output through libvterm, the cells, colours and cursor checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/reader_checks.h"
#include "tests/support/vtpty.h"

namespace {

using reader::binary;
using reader::kLastTop;
using reader::kPageRows;
using reader::kStatus;
using reader::kTitle;

// Keys as xterm sends them with the cursor keys in normal mode.
const char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kPgUp[] = "\x1b[5~", kPgDn[] = "\x1b[6~";
const char kHome[] = "\x1b[H", kEnd[] = "\x1b[F";

int step(int top, const std::string& key) {
  if (key == kUp) return top > 1 ? top - 1 : top;
  if (key == kDown) return top < kLastTop ? top + 1 : top;
  if (key == kPgUp) return std::max(1, top - kPageRows);
  if (key == kPgDn) return std::min(kLastTop, top + kPageRows);
  if (key == kHome) return 1;
  if (key == kEnd) return kLastTop;
  return top;
}

struct Reader {
  vt::PtyTerm term;

  explicit Reader(std::vector<std::string> env = {"TERM=xterm-256color"}, int rows = 25,
                  int cols = 80)
      : term(rows, cols) {
    env.push_back("LINES");
    env.push_back("COLUMNS");
    term.spawn({binary()}, {env});
    // Keys typed before the reader set up its terminal would be the line discipline's.
    EXPECT_TRUE(term.pump_until([&] {
      return term.row_text(24).substr(0, 80) == std::string(kStatus) + " ";
    })) << term.screen_text();
  }
  // Waits (up to 3 s, however busy the machine) for the screen to show `top`.
  testing::AssertionResult settles_on(int top) {
    term.pump_until([&] { return static_cast<bool>(shows(top)); }, 3000);
    return shows(top);
  }

  testing::AssertionResult shows(int top) const { return reader::shows(term, top); }
};

TEST(EndToEnd, FirstScreen) {
  Reader r;
  EXPECT_TRUE(r.settles_on(1));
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
  // And the ends: Down at the last screen and Up at the first change nothing and send nothing.
  // The move back after it is the barrier: what arrives until its screen shows must be the same
  // bytes as the same move sends on its own.
  struct End {
    const char* go;
    int top;
    const char* beyond;  // and from the row before the end, the move to it
    const char* back;
  };
  for (const End& e : {End{kEnd, kLastTop, kDown, kUp}, End{kHome, 1, kUp, kDown}}) {
    SCOPED_TRACE(testing::Message() << "at top line " << e.top);
    const int back_top = step(e.top, e.back);
    r.term.send(e.go);
    ASSERT_TRUE(r.settles_on(e.top));
    r.term.send(e.back);
    ASSERT_TRUE(r.settles_on(back_top));
    std::string alone, behind_beyond;
    for (std::string* out : {&alone, &behind_beyond}) {
      // Both times the end is reached by the same move, so the frames after it are alike.
      r.term.send(e.beyond);
      ASSERT_TRUE(r.settles_on(e.top));
      r.term.take_output();
      if (out == &behind_beyond) r.term.send(e.beyond);
      r.term.send(e.back);
      ASSERT_TRUE(r.settles_on(back_top));
      *out = r.term.take_output();
    }
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(behind_beyond, alone) << "the key at the end sent something";
  }
}

// xterm erases in the pen's background (bce), so an erase in the screen's black would paint the
// rest of a larger terminal: only the 80x25 block may turn black, however it was drawn, and the
// closing clear blanks that block and nothing more.
TEST(EndToEnd, OnALargerTerminalOnlyTheScreenIsPainted) {
  Reader r({"TERM=xterm-256color"}, 30, 100);
  ASSERT_TRUE(r.settles_on(1));
  EXPECT_TRUE(reader::outside_untouched(r.term));
  int top = 1;
  for (const char* k : {kDown, kDown, kUp, kPgDn, kEnd, kHome}) {
    r.term.send(k);
    top = step(top, k);
    ASSERT_TRUE(r.settles_on(top)) << "after moving to top line " << top;
    EXPECT_TRUE(reader::outside_untouched(r.term)) << "at top line " << top;
  }
  r.term.send("\x1b");
  const auto status = r.term.wait_exit(3000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(reader::cleared(r.term));
  EXPECT_TRUE(reader::outside_untouched(r.term));
}

TEST(EndToEnd, WithoutColoursTheBarsStandOutInReverseVideo) {
  Reader r({"TERM=vt100"});
  r.term.pump_until([&] {
    return r.term.row_text(0) == std::string(kTitle) + " " && r.term.cell(0, 0).reverse &&
           r.term.cursor_row() == 24 && r.term.cursor_col() == 0;
  });
  EXPECT_EQ(r.term.row_text(0), std::string(kTitle) + " ");
  EXPECT_TRUE(r.term.cell(0, 0).reverse);
  EXPECT_TRUE(r.term.cell(24, 78).reverse);
  EXPECT_FALSE(r.term.cell(24, 79).reverse);
  EXPECT_FALSE(r.term.cell(2, 3).reverse);
  r.term.send(kPgDn);
  const std::string want = reader::text_row(reader::top_after_pages(1));
  r.term.pump_until([&] { return r.term.row_text(1) == want; });
  EXPECT_EQ(r.term.row_text(1), want);
  EXPECT_FALSE(r.term.cell(1, 3).reverse);
}

// The frame's text at top line `top`, colours aside (entries without colours show the bars in
// reverse video).
bool frame_text_at(const vt::PtyTerm& t, int top) {
  return t.row_text(0).starts_with(kTitle) && t.row_text(24).starts_with(kStatus) &&
         t.row_text(1).substr(0, 80) == reader::text_row(top) &&
         t.row_text(23).substr(0, 80) == reader::text_row(top + kPageRows - 1);
}

// A terminal that reports no size (as a serial line does; here a pty set to 0x0 by stty): the
// size comes from LINES and COLUMNS, then from the terminal's entry, as ncurses finds it, and
// only where neither gives one is it the PC's 80x25. The too-small line tells the size found.
TEST(EndToEnd, ATerminalWithoutASizeTakesTheVariablesThenTheEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int cols;
    const char* says;  // the too-small line's words; nullptr: the frame
  };
  const std::vector<Case> cases = {
      {"the entry's 24 lines", {"TERM=vt220", "LINES", "COLUMNS"}, 80, "; this is 80x24."},
      {"the variables over the entry", {"TERM=vt220", "LINES=25", "COLUMNS=80"}, 80, nullptr},
      {"smaller variables", {"TERM=scoansi", "LINES=20", "COLUMNS=70"}, 80, ", not 70x20;"},
      {"only one variable", {"TERM=vt220", "LINES", "COLUMNS=100"}, 100, "; this is 100x24."},
      {"the entry's 25 lines", {"TERM=scoansi", "LINES", "COLUMNS"}, 80, nullptr},
      {"an entry without a size", {"TERM=linux", "LINES", "COLUMNS"}, 80, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::PtyTerm t(25, c.cols);
    t.spawn({"sh", "-c", "stty rows 0 cols 0 && exec \"$0\"", binary()}, {c.env});
    if (c.says == nullptr) {
      EXPECT_TRUE(t.pump_until([&] { return frame_text_at(t, 1); })) << t.screen_text();
    } else {
      const std::string want = std::string("tumbledoc needs a terminal of 80x25") + c.says;
      EXPECT_TRUE(t.pump_until([&] { return t.row_text(0).find(want) != std::string::npos; }))
          << t.screen_text();
    }
    t.send("\x1b");
    EXPECT_TRUE(t.wait_exit(3000).has_value());
  }
}

// Keys as the terminal's entry names them where no built-in form has them: SCO's page keys
// (scoansi, and PuTTY's SCO mode, putty-sco), the keypad's corners as xterm's and the VT100's
// entries give them; and PuTTY's End in its rxvt mode, whatever the entry.
TEST(EndToEnd, KeysTheTerminalsEntryNames) {
  const int last = kLastTop;
  const struct {
    const char* term;
    const char* key;
    int from, to;
  } cases[] = {
      {"putty-sco", "\x1b[G", 1, 24},
      {"putty-sco", "\x1b[I", last, last - kPageRows},
      {"scoansi", "\x1b[G", 1, 24},
      {"xterm-256color", "\x1bOs", 1, 24},                   // kc3
      {"xterm-256color", "\x1bOy", last, last - kPageRows},  // ka3
      {"vt100", "\x1bOn", 1, 24},                            // kc3 as the VT100 has it
      {"xterm-256color", "\x1bOw", 1, last},  // PuTTY's rxvt End over xterm's keypad Home
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + ", from top line " + std::to_string(c.from));
    Reader r({std::string("TERM=") + c.term});
    if (c.from == last) {
      r.term.send(kEnd);
      ASSERT_TRUE(r.term.pump_until([&] { return frame_text_at(r.term, last); }));
    }
    r.term.send(c.key);
    EXPECT_TRUE(r.term.pump_until([&] { return frame_text_at(r.term, c.to); }))
        << r.term.screen_text();
  }
}

// A pseudo-terminal's speed paces nothing (tmux sets its panes to 9600 baud), so a lone ESC is
// the Esc key after the local wait whatever speed the pty says: only a serial port's speed makes
// the reader wait for a key's bytes as a slow line needs (277 ms at 600 baud).
TEST(EndToEnd, APseudoTerminalsSpeedLeavesTheEscWaitAlone) {
  vt::PtyTerm t;
  t.spawn({"sh", "-c", "stty 600 && exec \"$0\"", binary()},
          {{"TERM=xterm-256color", "LINES", "COLUMNS", "SSH_CONNECTION", "SSH_TTY"}});
  ASSERT_TRUE(t.pump_until([&] { return reader::shows(t, 1); })) << t.screen_text();
  t.send("\x1b");
  usleep(120'000);  // longer than a pty's wait, shorter than a 600-baud line's: the case itself
  t.send("[B");
  const auto status = t.wait_exit(3000);
  ASSERT_TRUE(status.has_value()) << "the ESC was not taken for Esc:\n" << t.screen_text();
  EXPECT_EQ(reader::status_text(status), "exit 0");
}

}  // namespace
