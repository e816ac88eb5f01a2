/*
 * Keeps a grid of character cells with a cursor, a current attribute and a window, and changes
 * them the way a text console does. The window and cursor are held as absolute 1-based positions,
 * while the arrays start at 0, hence the many "- 1" offsets. Writing goes through the cursor and
 * wraps or scrolls inside the window; scrolling and line insertion or deletion share the two row
 * movers, which finish by blanking the row left free. Changed rows are touched so that a reader
 * comparing row stamps, such as RowMirror, copies them again.
 */
#include "console/screen.h"

#include <algorithm>

#include "console/pc_attr.h"

namespace con {

void Screen::clear_all() {
  for (Row& r : rows_) r.fill(Cell{});  // blanks in the normal attribute
  for (int r = 1; r <= kRows; ++r) touch(r);
  win_ = Rect{};
  cur_col_ = cur_row_ = 1;
  attr_ = kNormalAttr;
}

void Screen::reset() {
  stamps_.fill(0);
  last_stamp_ = 0;
  clear_all();
}

void Screen::blank(int row, int from_col, int to_col) {
  Row& r = rows_[row - 1];
  // to_col is inclusive, so begin() + to_col is one past the last cell filled. The blanks take the
  // current attribute, not the normal one.
  if (from_col <= to_col)
    std::fill(r.begin() + (from_col - 1), r.begin() + to_col, Cell{' ', attr_});
  touch(row);
}

// A row moved whole keeps its stamp; part of a row moved is a change of the row it lands in.
void Screen::move_rows_up(int from_row, int to_row) {
  if (win_.left == 1 && win_.right == kCols) {
    // With from_row 3 and to_row 20, indexes 3..19 land on 2..18 and row 20 is then blanked. When
    // both are equal the ranges are empty and the row is just blanked.
    std::copy(rows_.begin() + from_row, rows_.begin() + to_row, rows_.begin() + (from_row - 1));
    std::copy(stamps_.begin() + from_row, stamps_.begin() + to_row,
              stamps_.begin() + (from_row - 1));
  } else {
    for (int r = from_row; r < to_row; ++r) {
      for (int c = win_.left; c <= win_.right; ++c) rows_[r - 1][c - 1] = rows_[r][c - 1];
      touch(r);
    }
  }
  blank(to_row, win_.left, win_.right);
}

void Screen::move_rows_down(int from_row, int to_row) {
  if (win_.left == 1 && win_.right == kCols) {
    // The ranges overlap towards higher rows, so copying starts from the end; a forward copy would
    // repeat the first row all the way down.
    std::copy_backward(rows_.begin() + (from_row - 1), rows_.begin() + (to_row - 1),
                       rows_.begin() + to_row);
    std::copy_backward(stamps_.begin() + (from_row - 1), stamps_.begin() + (to_row - 1),
                       stamps_.begin() + to_row);
  } else {
    for (int r = to_row; r > from_row; --r) {
      for (int c = win_.left; c <= win_.right; ++c) rows_[r - 1][c - 1] = rows_[r - 2][c - 1];
      touch(r);
    }
  }
  blank(from_row, win_.left, win_.right);
}

// Only the 80x25 colour text mode exists here; the cells keep what they hold.
void Screen::text_mode(int /*mode*/) {
  win_ = Rect{};
  attr_ = kNormalAttr;
}

void Screen::clear_screen() {
  for (int r = win_.top; r <= win_.bottom; ++r) blank(r, win_.left, win_.right);
  cur_col_ = win_.left;
  cur_row_ = win_.top;
}

// The colour is read as the attribute byte holds it: blink rides on the foreground's byte.
void Screen::text_color(int colour) {
  attr_.fg = static_cast<std::int8_t>(static_cast<unsigned>(colour) & pc::kForegroundBits);
  attr_.blink = (static_cast<unsigned>(colour) & pc::kBlinkBit) != 0;
}

void Screen::text_background(int colour) {
  attr_.bg = static_cast<std::int8_t>(static_cast<unsigned>(colour) & pc::kBackgroundBits);
}

void Screen::window(int left, int top, int right, int bottom) {
  // A rejected rectangle leaves the previous window and cursor in force.
  if (left < 1 || left > right || right > kCols || top < 1 || top > bottom || bottom > kRows)
    return;
  win_ = Rect{left, top, right, bottom};
  cur_col_ = left;
  cur_row_ = top;
}

void Screen::go_to(int col, int row) {
  // Coordinates count from the window's corner: in a window whose top is 3, row 1 is screen row 3.
  const int c = win_.left + col - 1;
  const int r = win_.top + row - 1;
  if (col < 1 || row < 1 || c > win_.right || r > win_.bottom) return;
  cur_col_ = c;
  cur_row_ = r;
}

void Screen::clear_eol() {
  blank(cur_row_, cur_col_, win_.right);
}

WriteEffects Screen::write(const char* s) {
  WriteEffects fx;
  for (; *s != '\0'; ++s) {
    const char ch = *s;
    switch (ch) {
      case '\n':
        ++cur_row_;
        break;
      case '\r':
        cur_col_ = win_.left;
        break;
      case '\b':
        if (cur_col_ > win_.left) --cur_col_;
        break;
      case '\a':
        ++fx.bells;
        break;
      default: {
        // The rest of a run of plain characters that fits the window's row goes in at once.
        Row& row = rows_[cur_row_ - 1];
        row[cur_col_ - 1] = Cell{ch, attr_};
        ++cur_col_;
        // The terminating NUL is below 0x20, so it ends the run too. The cast keeps bytes from
        // 0x80 up from looking negative.
        while (cur_col_ <= win_.right && static_cast<unsigned char>(s[1]) >= 0x20 && s[1] != 0x7F) {
          row[cur_col_ - 1] = Cell{*++s, attr_};
          ++cur_col_;
        }
        touch(cur_row_);
        break;
      }
    }
    // Wrapping happens at once, so filling the window's bottom right cell already scrolls it.
    if (cur_col_ > win_.right) {
      cur_col_ = win_.left;
      ++cur_row_;
    }
    // One character advances at most one row, so a single scroll brings the cursor back inside.
    if (cur_row_ > win_.bottom) {
      move_rows_up(win_.top, win_.bottom);
      cur_row_ = win_.bottom;
      ++fx.scrolls;
    }
  }
  return fx;
}

void Screen::insert_line() {
  move_rows_down(cur_row_, win_.bottom);
}

void Screen::delete_line() {
  move_rows_up(cur_row_, win_.bottom);
}

}  // namespace con
