// What a back end that holds the PC's screen as rows of cell words (video memory, the web page's
// screen) last showed of the model: each row's stamp and the cursor, so that only what changed
// is copied. Rows the back end moves as the model moved them keep their stamps.
#pragma once

#include <cstdint>

#include "console/pc_attr.h"
#include "console/screen.h"

namespace con {

class RowMirror {
 public:
  // Brings the copy to `model`: put_row(row, cells) for each row whose stamp changed, and
  // set_cursor(row, col) when the cursor moved; rows and columns 0-based.
  template <typename PutRow, typename SetCursor>
  void show(const Screen& model, PutRow put_row, SetCursor set_cursor) {
    std::uint16_t cells[kCols];
    for (int r = 1; r <= kRows; ++r) {
      if (shown_[r - 1] == model.row_stamp(r)) continue;
      const Screen::Row& row = model.row(r);
      for (int c = 0; c < kCols; ++c) cells[c] = pc::cell_word(row[c]);
      put_row(r - 1, cells);
      shown_[r - 1] = model.row_stamp(r);
    }
    if (cursor_row_ != model.cursor_row() || cursor_col_ != model.cursor_col()) {
      cursor_row_ = model.cursor_row();
      cursor_col_ = model.cursor_col();
      set_cursor(cursor_row_ - 1, cursor_col_ - 1);
    }
  }

  // The copy's rows top..bottom (0-based) moved one down or one up, as the back end moved them:
  // their stamps go with them, and the row brought in shows nothing yet.
  void rows_moved_down(int top, int bottom) {
    for (int r = bottom; r > top; --r) shown_[r] = shown_[r - 1];
    shown_[top] = 0;
  }
  void rows_moved_up(int top, int bottom) {
    for (int r = top; r < bottom; ++r) shown_[r] = shown_[r + 1];
    shown_[bottom] = 0;
  }

 private:
  std::uint32_t shown_[kRows] = {};      // the stamp of the row the copy holds; 0 for none
  int cursor_row_ = 0, cursor_col_ = 0;  // where the copy's cursor is; 0 before it was set
};

}  // namespace con
