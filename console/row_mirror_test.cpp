#include "console/row_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace con {
namespace {

// Video memory as a back end holds it, and what the mirror asked of it.
struct FakeVideo {
  std::array<std::array<std::uint16_t, kCols>, kRows> rows{};
  std::vector<int> rows_put;
  int cursor_row = -1, cursor_col = -1;

  void show(RowMirror& mirror, const Screen& model) {
    rows_put.clear();
    mirror.show(
        model,
        [this](int row, const std::uint16_t* cells) {
          std::copy(cells, cells + kCols, rows[row].begin());
          rows_put.push_back(row);
        },
        [this](int row, int col) {
          cursor_row = row;
          cursor_col = col;
        });
  }
  // Rows top..bottom one down (insert) or up, as a back end moves them; the row brought in
  // keeps what it held, as the mirror must not assume otherwise.
  void move(RowMirror& mirror, bool insert, int top, int bottom) {
    if (insert) {
      std::copy_backward(rows.begin() + top, rows.begin() + bottom, rows.begin() + bottom + 1);
      mirror.rows_moved_down(top, bottom);
    } else {
      std::copy(rows.begin() + top + 1, rows.begin() + bottom + 1, rows.begin() + top);
      mirror.rows_moved_up(top, bottom);
    }
  }
  bool holds(const Screen& model) const {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        if (rows[r][c] != pc::cell_word(model.at(c + 1, r + 1))) return false;
    return true;
  }
};

Screen lettered() {
  Screen s;
  for (int r = 1; r <= kRows; ++r) {
    s.go_to(1, r);
    const char line[] = {static_cast<char>('A' + r - 1), '\0'};
    s.write(line);
  }
  return s;
}

TEST(RowMirror, CopiesWhatChangedSinceItLastShowedTheModel) {
  Screen s;
  RowMirror mirror;
  FakeVideo video;
  video.show(mirror, s);
  EXPECT_EQ(video.rows_put.size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(video.holds(s));
  EXPECT_EQ(video.cursor_row, 0);
  EXPECT_EQ(video.cursor_col, 0);

  video.show(mirror, s);
  EXPECT_TRUE(video.rows_put.empty());

  s.text_color(14);
  s.text_background(1);
  s.go_to(3, 7);
  s.write("x");
  video.show(mirror, s);
  EXPECT_EQ(video.rows_put, std::vector<int>{6});
  EXPECT_EQ(video.rows[6][2], 0x1E00 | 'x');  // yellow on blue, the character in the low byte
  EXPECT_EQ(video.cursor_row, 6);
  EXPECT_EQ(video.cursor_col, 3);
}

TEST(RowMirror, RowsMovedWithTheModelAreNotCopiedAgain) {
  for (const bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "insert" : "delete");
    Screen s = lettered();
    RowMirror mirror;
    FakeVideo video;
    video.show(mirror, s);
    s.window(1, 3, kCols, 20);
    s.go_to(1, 1);
    insert ? s.insert_line() : s.delete_line();
    video.move(mirror, insert, 2, 19);
    video.show(mirror, s);
    EXPECT_EQ(video.rows_put, std::vector<int>{insert ? 2 : 19});  // the row brought in alone
    EXPECT_TRUE(video.holds(s));
  }
}

}  // namespace
}  // namespace con
