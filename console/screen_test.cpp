/*
 * Checks the screen model through its public calls: each test sets a window, cursor and colours,
 * performs an operation, then reads back cells, cursor or attributes. Tables of cases drive the
 * control bytes, window limits and line moves, with a fresh Screen for each case so that nothing
 * carries over. Where blanks matter, the helpers switch to a distinct current attribute, which
 * tells a cell that was cleared from one that was left alone.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cell_print.h"

namespace con {
namespace {

// Both ends are included. Only characters are compared, so attributes need checks of their own.
std::string text_of(const Screen& s, int row, int from = 1, int to = kCols) {
  std::string out;
  for (int c = from; c <= to; ++c) out += s.at(c, row).ch;
  return out;
}

// A current attribute unlike the normal one, so that a blank made in the current attribute
// cannot pass for an untouched cell.
constexpr Attr kCurrent{14, 1, false};
// Fails the build if the two attributes ever become equal, as the blank checks would then prove
// nothing.
static_assert(!(kCurrent == kNormalAttr));

// Blink ends up false as kCurrent requires, because text_color() clears it when 128 is absent.
void use_current(Screen& s) {
  s.text_background(kCurrent.bg);
  s.text_color(kCurrent.fg);
}

// The cells were already filled by the constructor, so they keep the normal attribute; only what
// is written or blanked afterwards gets kCurrent.
Screen current_screen() {
  Screen s;
  use_current(s);
  return s;
}

TEST(Screen, WriteWrapsAtTheWindowEdgeAndScrollsAtItsBottom) {
  Screen s = current_screen();
  s.window(10, 5, 14, 6);  // 5 columns, 2 rows
  // The scroll comes when 'j' fills column 14 of row 6, before 'k' is placed. 'k', 'l' and 'm'
  // then take columns 10 to 12 of the blank row, leaving the cursor at 13.
  const WriteEffects fx = s.write("abcdefghijklm");
  // "abcde" wrapped, "fghij" below it, then "klm" scrolled the window up one row.
  EXPECT_EQ(fx.scrolls, 1);
  EXPECT_EQ(text_of(s, 5, 10, 14), "fghij");
  EXPECT_EQ(text_of(s, 6, 10, 14), "klm  ");
  EXPECT_EQ(s.at(10, 5).attr, kCurrent);
  EXPECT_EQ(s.at(14, 6), (Cell{' ', kCurrent}));  // the scrolled-in row
  EXPECT_EQ(s.cursor_col(), 13);
  EXPECT_EQ(s.cursor_row(), 6);
  // Nothing outside the window moved or changed.
  EXPECT_EQ(text_of(s, 4), std::string(kCols, ' '));
  // Columns 9 and 15 are the direct neighbours of the window, where a move or blank one column too
  // wide would show.
  EXPECT_EQ(s.at(9, 5).attr, kNormalAttr);
  EXPECT_EQ(s.at(15, 6).attr, kNormalAttr);
}

TEST(Screen, SeventyNineCharactersOnTheLastRowNeitherWrapNorScroll) {
  Screen s;
  s.go_to(1, 25);
  // Starting at column 1, 79 characters leave the cursor on column 80, which is still inside the
  // window.
  const WriteEffects fx = s.write(std::string(79, 'x').c_str());
  EXPECT_EQ(fx.scrolls, 0);
  EXPECT_EQ(s.cursor_col(), 80);
  EXPECT_EQ(s.cursor_row(), 25);
  // The 80th character wraps, and on the last row that scrolls the screen.
  EXPECT_EQ(s.write("y").scrolls, 1);
  // 'y' was placed on row 25 and went up with the scroll that its own wrap caused.
  EXPECT_EQ(s.at(80, 24).ch, 'y');
}

TEST(Screen, ControlBytes) {
  struct Case {
    const char* name;
    int start_col, start_row;
    const char* bytes;
    int col, row, bells;
  };
  // Window 11..30 x 3..12 throughout; positions are screen positions.
  const Case cases[] = {
      {"line feed keeps the column", 15, 4, "\n", 15, 5, 0},
      {"carriage return to the window's left edge", 15, 4, "\r", 11, 4, 0},
      {"backspace moves left", 15, 4, "\b", 14, 4, 0},
      {"backspace stops at the left edge", 11, 4, "\b\b", 11, 4, 0},
      {"bell only rings", 15, 4, "\a\a", 15, 4, 2},
      {"line feed at the bottom scrolls and stays", 15, 12, "\n", 15, 12, 0},
      {"text then CR LF", 11, 4, "ab\r\n", 11, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.window(11, 3, 30, 12);
    // Turns screen positions into window ones by taking off the window's origin less one: screen
    // 15,4 becomes column 5, row 2.
    s.go_to(c.start_col - 10, c.start_row - 2);
    const WriteEffects fx = s.write(c.bytes);
    EXPECT_EQ(s.cursor_col(), c.col);
    EXPECT_EQ(s.cursor_row(), c.row);
    EXPECT_EQ(fx.bells, c.bells);
  }
}

TEST(Screen, WindowIsSetOnlyWhenItFitsTheScreen) {
  struct Case {
    int l, t, r, b;
    bool set;
  };
  const Case cases[] = {
      {1, 1, 80, 25, true},  {1, 1, 80, 24, true},  {5, 6, 5, 6, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false},
      {1, 1, 80, 26, false}, {6, 1, 5, 25, false},  {1, 7, 80, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    Screen s;
    // A known window and cursor come first, so that a refused call can be seen to leave both
    // alone. go_to(5, 5) from origin 3,3 puts the cursor at 7,7.
    s.window(3, 3, 40, 20);
    s.go_to(5, 5);
    s.window(c.l, c.t, c.r, c.b);
    if (c.set) {
      EXPECT_EQ(s.window(), (Rect{c.l, c.t, c.r, c.b}));
      EXPECT_EQ(s.cursor_col(), c.l);
      EXPECT_EQ(s.cursor_row(), c.t);
    } else {
      EXPECT_EQ(s.window(), (Rect{3, 3, 40, 20}));
      EXPECT_EQ(s.cursor_col(), 7);
      EXPECT_EQ(s.cursor_row(), 7);
    }
  }
}

TEST(Screen, GotoIsWindowRelativeAndIgnoredOutside) {
  Screen s;
  s.window(1, 1, 80, 24);
  s.go_to(4, 24);
  EXPECT_EQ(s.cursor_col(), 4);
  EXPECT_EQ(s.cursor_row(), 24);
  // Row 25 exists on the screen but lies below this 24-row window, so it is refused like the
  // positions that are off the screen.
  for (auto [c, r] : std::vector<std::pair<int, int>>{{1, 25}, {0, 1}, {1, 0}, {81, 1}}) {
    s.go_to(c, r);
    EXPECT_EQ(s.cursor_col(), 4);
    EXPECT_EQ(s.cursor_row(), 24);
  }
  s.window(21, 11, 30, 15);
  // Column 21 + 2 - 1 is 22 and row 11 + 3 - 1 is 13.
  s.go_to(2, 3);
  EXPECT_EQ(s.cursor_col(), 22);
  EXPECT_EQ(s.cursor_row(), 13);
  s.go_to(11, 1);  // column 31: past the window's right edge
  EXPECT_EQ(s.cursor_col(), 22);
}

TEST(Screen, ClearToEndOfLineStopsAtTheWindowEdge) {
  Screen s;
  // Written before use_current(), so the marks carry the normal attribute and stand apart from the
  // cleared cells.
  s.write(std::string(80, '#').c_str());
  use_current(s);
  s.window(1, 1, 60, 25);
  s.go_to(4, 1);
  s.clear_eol();
  // Columns 4 to 60 are cleared, 57 in all; 3 marks remain on the left and 20 beyond the window on
  // the right.
  EXPECT_EQ(text_of(s, 1), std::string(3, '#') + std::string(57, ' ') + std::string(20, '#'));
  EXPECT_EQ(s.at(4, 1).attr, kCurrent);
  EXPECT_EQ(s.at(60, 1).attr, kCurrent);
  EXPECT_EQ(s.at(3, 1).attr, kNormalAttr);
  EXPECT_EQ(s.at(61, 1).attr, kNormalAttr);
  EXPECT_EQ(s.cursor_col(), 4);
}

// Fills each screen row with its row letter: A for row 1 ... Y for row 25.
Screen lettered() {
  Screen s;
  for (int r = 1; r <= kRows; ++r) {
    s.go_to(1, r);
    // The last row gets 79 letters, because an 80th would wrap, scroll the screen and push the A
    // row off the top.
    s.write(std::string(kCols - (r == kRows ? 1 : 0), static_cast<char>('A' + r - 1)).c_str());
  }
  use_current(s);
  return s;
}

// Column 1 stands for the whole row, giving a 25-character picture of the row order.
std::string letters(const Screen& s) {
  std::string out;
  for (int r = 1; r <= kRows; ++r) out += s.at(1, r).ch;
  return out;
}

TEST(Screen, InsertAndDeleteLineMoveOnlyTheWindowBelowTheCursor) {
  struct Case {
    const char* name;
    int top, bottom, cursor_row;
    bool insert;
    const char* after;  // first letter of each screen row; ' ' is a blank row
  };
  // Deleting at row 2 drops B, moves C to X up one and blanks row 24; inserting there pushes X out
  // instead. On the window's last row no row is left to move, so both only blank it. Y stays put
  // whenever the window ends at row 24.
  const Case cases[] = {
      {"delete at row 2 of rows 1..24", 1, 24, 2, false, "ACDEFGHIJKLMNOPQRSTUVWX Y"},
      {"insert at row 2 of rows 1..24", 1, 24, 2, true, "A BCDEFGHIJKLMNOPQRSTUVWY"},
      {"delete on the window's last row", 1, 24, 24, false, "ABCDEFGHIJKLMNOPQRSTUVW Y"},
      {"insert on the window's last row", 1, 24, 24, true, "ABCDEFGHIJKLMNOPQRSTUVW Y"},
      {"delete at the top of a small window", 5, 8, 5, false, "ABCDFGH IJKLMNOPQRSTUVWXY"},
      {"insert in the whole screen", 1, 25, 1, true, " ABCDEFGHIJKLMNOPQRSTUVWX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s = lettered();
    // The window spans the full width, so these cases take the path that copies whole rows.
    s.window(1, c.top, 80, c.bottom);
    s.go_to(5, c.cursor_row - c.top + 1);
    c.insert ? s.insert_line() : s.delete_line();
    EXPECT_EQ(letters(s), c.after);
    EXPECT_EQ(s.cursor_col(), 5);
    EXPECT_EQ(s.cursor_row(), c.cursor_row);
    for (int r = 1; r <= kRows; ++r) {
      // The row brought in is blank in the current attribute; moved rows keep their own.
      if (c.after[r - 1] == ' ') {
        EXPECT_EQ(s.at(1, r), (Cell{' ', kCurrent})) << "row " << r;
        // Column 80 is checked as well, to show that the blank reaches the far end of the row.
        EXPECT_EQ(s.at(80, r), (Cell{' ', kCurrent})) << "row " << r;
      } else {
        EXPECT_EQ(s.at(1, r).attr, kNormalAttr) << "row " << r;
      }
    }
  }
}

TEST(Screen, ColourSettersAndTheNormalAttribute) {
  Screen s;
  EXPECT_EQ(s.attr(), (Attr{7, 0, false})) << "light grey on black, the PC's normal attribute";
  s.text_background(7);
  EXPECT_EQ(s.attr(), (Attr{7, 7, false}));
  s.text_color(0);
  EXPECT_EQ(s.attr(), (Attr{0, 7, false}));
  s.text_color(14 + 128);  // yellow, blinking
  EXPECT_EQ(s.attr(), (Attr{14, 7, true}));
  // 17 & 7 is 1. The foreground and blink set before must survive a background change.
  s.text_background(1 + 16);  // only 0..7 exist as backgrounds
  EXPECT_EQ(s.attr(), (Attr{14, 1, true}));
  s.window(1, 1, 10, 2);
  s.clear_screen();
  EXPECT_EQ(s.at(10, 2).attr, (Attr{14, 1, true}));
  // Column 11 is just outside the 10-column window, so the clear must not have reached it.
  EXPECT_EQ(s.at(11, 2).attr, kNormalAttr);
  EXPECT_EQ(s.cursor_col(), 1);
  // Both the colours and the small window differ from the defaults by now, so the reset of each is
  // visible.
  s.text_mode(2);
  EXPECT_EQ(s.attr(), kNormalAttr);
  EXPECT_EQ(s.window(), Rect{});
}

}  // namespace
}  // namespace con
