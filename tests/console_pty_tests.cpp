// The console's terminal back end on a real pseudo-terminal: what the operations leave on the
// screen of a terminal emulator (libvterm) must be what the screen model holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <random>
#include <string>

#include "console/screen.h"
#include "console/terminal/render.h"
#include "tests/support/con_ops.h"
#include "tests/support/vtpty.h"

namespace {

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ansi(int pc) {
  return pc < 0 ? -1 : kPcToAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
}

testing::AssertionResult same(const vt::PtyTerm& t, const con::Screen& s) {
  for (int r = 0; r < t.rows(); ++r) {
    for (int c = 0; c < t.cols(); ++c) {
      // Past the 80x25 screen the terminal keeps its own colours.
      const con::Cell want =
          r < 25 && c < 80 ? s.at(c + 1, r + 1) : con::Cell{' ', con::kTerminalColours};
      vt::Cell got = t.cell(r, c);
      // Eight-colour terminals show the bright colours as bold.
      if (got.bold && got.fg >= 0 && got.fg < 8) got.fg += 8;
      bool ok = got.text == std::string(1, want.ch) && got.bg == ansi(want.attr.bg);
      if (want.ch != ' ') ok = ok && got.fg == ansi(want.attr.fg) && got.blink == want.attr.blink;
      if (!ok) {
        return testing::AssertionFailure()
               << "row " << r + 1 << " col " << c + 1 << ": '" << got.text << "' fg " << got.fg
               << " bg " << got.bg << " vs '" << want.ch << "' fg " << ansi(want.attr.fg) << " bg "
               << ansi(want.attr.bg);
      }
    }
  }
  if (t.cursor_row() != s.cursor_row() - 1 || t.cursor_col() != s.cursor_col() - 1 ||
      !t.cursor_visible()) {
    return testing::AssertionFailure()
           << "cursor " << t.cursor_row() + 1 << "," << t.cursor_col() + 1 << " vs "
           << s.cursor_row() << "," << s.cursor_col();
  }
  return testing::AssertionSuccess();
}

const vt::SpawnOptions kXterm{{"TERM=xterm-256color", "LINES", "COLUMNS"}};

TEST(ConsolePty, PcColoursMapToTheTerminalsInOrder) {
  vt::PtyTerm t;
  t.spawn({CON_DRIVER, "colours"}, kXterm);
  // The cursor after "normal" is the last thing a frame sets.
  ASSERT_TRUE(t.pump_until([&] {
    return t.row_text(19).starts_with("normal") && t.cursor_row() == 19 && t.cursor_col() == 6;
  })) << t.screen_text();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const vt::Cell plain = t.cell(fg, bg * 3), blinking = t.cell(fg, bg * 3 + 2);
      EXPECT_EQ(plain.fg, ansi(fg)) << "PC colour " << fg;
      EXPECT_EQ(plain.bg, ansi(bg)) << "PC background " << bg;
      EXPECT_FALSE(plain.blink);
      EXPECT_TRUE(blinking.blink) << "128 is blink";
      EXPECT_EQ(blinking.fg, ansi(fg));
    }
  }
  EXPECT_EQ(t.cell(0, 0).bg, 0);
  EXPECT_EQ(t.cell(1, 0).fg, 4) << "PC 1 is blue";
  EXPECT_EQ(t.cell(4, 0).fg, 1) << "PC 4 is red";
  EXPECT_EQ(t.cell(6, 0).fg, 3) << "PC 6 is brown, the terminal's yellow";
  // The normal attribute is the PC's own, light grey on black, not the terminal's defaults.
  const vt::Cell normal = t.cell(19, 0);
  EXPECT_EQ(normal.fg, 7);
  EXPECT_EQ(normal.bg, 0);
  t.send("\x1b");
  ASSERT_TRUE(t.wait_exit(3000).has_value());
}

// The same work through the terminfo entries of other common terminals: their own
// capabilities (no back-colour erase, no parameterised scrolls, 8 colours) must still leave
// the screen exact.
TEST(ConsolePty, RandomWorkShowsExactlyTheModel) {
  const char* terms[] = {"xterm-256color", "xterm", "screen", "tmux-256color", "linux", "rxvt"};
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    const std::string term = terms[seed - 1];
    SCOPED_TRACE(testing::Message() << "TERM=" << term << ", seed " << seed);
    vt::PtyTerm t;
    t.spawn({CON_DRIVER, "work", std::to_string(seed)}, {{"TERM=" + term, "LINES", "COLUMNS"}});
    con::Screen m;
    std::mt19937 rng(seed);
    for (int batch = 0; batch < 6; ++batch) {
      conops::random_work(m, rng, 150);
      ASSERT_TRUE(t.pump_until([&] { return static_cast<bool>(same(t, m)); }, 2000))
          << same(t, m).message();
      t.send("n");
    }
    t.send("\x1b");
    const auto status = t.wait_exit(3000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

TEST(ConsolePty, ASmallTerminalShowsTheSizeNeededAndTheScreenComesBack) {
  vt::PtyTerm t;
  t.spawn({CON_DRIVER, "work", "7"}, kXterm);
  con::Screen m;
  std::mt19937 rng(7);
  conops::random_work(m, rng, 150);
  ASSERT_TRUE(t.pump_until([&] { return static_cast<bool>(same(t, m)); }));
  t.resize(24, 70);
  ASSERT_TRUE(t.pump_until([&] {
    return t.row_text(0).starts_with("tumbledoc needs a terminal of 80x25, not 70x24; Esc quits.");
  })) << t.screen_text();
  t.send("n");  // keys keep working while small
  ASSERT_TRUE(t.wait_input_taken());
  conops::random_work(m, rng, 150);
  t.resize(25, 80);
  EXPECT_TRUE(t.pump_until([&] { return static_cast<bool>(same(t, m)); })) << same(t, m).message();
  t.resize(30, 100);  // larger: the frame at the top-left, the rest blank
  EXPECT_TRUE(t.pump_until([&] { return static_cast<bool>(same(t, m)); })) << same(t, m).message();
  t.send("\x1b");
  ASSERT_TRUE(t.wait_exit(3000).has_value());
}

}  // namespace
