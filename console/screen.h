// The screen model: the PC's 80x25 text screen as cells in memory, with the text window, the
// cursor and the current attribute. Every console effect happens here first; the terminal
// back end only mirrors this model, so the model knows nothing of terminals.
#pragma once

#include <array>
#include <cstdint>

namespace con {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

// A PC text attribute: foreground 0..15, background 0..7, blink. -1 stands for the terminal's
// own default colour, which the model never uses: only the terminal mirror does, for what it
// leaves in the terminal's own colours (outside the screen, and at the end).
struct Attr {
  std::int8_t fg = -1;
  std::int8_t bg = -1;
  bool blink = false;
  friend bool operator==(const Attr&, const Attr&) = default;
};
// The PC's normal attribute, light grey on black, so the screen is the same black block with
// its light bars whatever the terminal's own theme is.
inline constexpr Attr kNormalAttr{7, 0, false};

struct Cell {
  char ch = ' ';
  Attr attr = kNormalAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Screen coordinates, 1-based and inclusive.
struct Rect {
  int left = 1, top = 1, right = kCols, bottom = kRows;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// What con_write did besides placing characters, for the back end to repeat.
struct WriteEffects {
  int scrolls = 0;  // times the window scrolled up one row at its bottom
  int bells = 0;
};

class Screen {
 public:
  using Row = std::array<Cell, kCols>;

  Screen() { clear_all(); }
  // Back to the state of a new screen, in place: a second screen as a temporary would take as
  // much stack again, more than the smallest host can spare.
  void reset();

  void text_mode(int mode);
  void clear_screen();
  void text_color(int colour);
  void text_background(int colour);
  void window(int left, int top, int right, int bottom);
  void go_to(int col, int row);  // window-relative, ignored outside the window
  void clear_eol();
  WriteEffects write(const char* s);
  void insert_line();
  void delete_line();

  // Screen coordinates, 1-based.
  const Cell& at(int col, int row) const { return rows_[row - 1][col - 1]; }
  const Row& row(int r) const { return rows_[r - 1]; }
  int cursor_col() const { return cur_col_; }
  int cursor_row() const { return cur_row_; }
  const Rect& window() const { return win_; }
  Attr attr() const { return attr_; }
  // A number that changes whenever row r (1-based) does, and that goes with the row's cells
  // when a full-width line move carries them to another row: a mirror that repeats the move
  // and compares stamps looks only at the rows an operation changed. Never 0.
  std::uint32_t row_stamp(int r) const { return stamps_[r - 1]; }

 private:
  void clear_all();
  void blank(int row, int from_col, int to_col);
  void move_rows_up(int from_row, int to_row);  // rows from_row+1..to_row up one, to_row blank
  void move_rows_down(int from_row,
                      int to_row);  // rows from_row..to_row-1 down one, from_row blank

  void touch(int row) { stamps_[row - 1] = ++last_stamp_; }

  std::array<Row, kRows> rows_{};
  std::array<std::uint32_t, kRows> stamps_{};
  std::uint32_t last_stamp_ = 0;
  Rect win_{};
  int cur_col_ = 1, cur_row_ = 1;  // screen coordinates
  Attr attr_ = kNormalAttr;
};

}  // namespace con
