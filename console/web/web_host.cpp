#include "console/web/web_host.h"

#include "console/pc_attr.h"
#include "console/web/web_calls.h"
#include "console/web/web_keys.h"

namespace con {
namespace {

// A cell as the page takes it: the character in the low byte, its attribute in the high one.
std::uint16_t cell_word(const Cell& c) {
  const unsigned attr = pc::attribute_byte(c.attr);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(c.ch) | attr << 8);
}

}  // namespace

bool WebHost::ready() const {
  return count_ > 0;
}

unsigned char WebHost::pop() {
  const unsigned char b = queue_[head_];
  head_ = (head_ + 1) % kQueueBytes;
  --count_;
  return b;
}

int WebHost::type(std::string_view key) {
  unsigned char b[web::kMaxKeyBytes];
  const int n = web::pc_bytes(key, b);
  if (n == 0) return 0;
  // A key's bytes go in whole or not at all: half of one would be another key.
  if (count_ + n > kQueueBytes) {
    web::web_bell();
    return n;
  }
  for (int i = 0; i < n; ++i) queue_[(head_ + count_++) % kQueueBytes] = b[i];
  return n;
}

void WebHost::show_and_wait(const Screen& model) {
  show(model);
  web::web_wait_for_key();
}

// The page's rows move with the model's, so only the row brought in is written again.
void WebHost::lines_moved(bool insert, int row, int count, const Rect& win, Attr /*blank*/) {
  if (win.left != 1 || win.right != kCols) return;  // the rows were changed, not moved
  for (int i = 0; i < count; ++i) {
    const int top = row - 1, bottom = win.bottom - 1;  // 0-based
    web::web_move_rows(top, bottom, insert ? 1 : 0);
    if (insert) {
      for (int r = bottom; r > top; --r) shown_[r] = shown_[r - 1];
      shown_[top] = 0;
    } else {
      for (int r = top; r < bottom; ++r) shown_[r] = shown_[r + 1];
      shown_[bottom] = 0;
    }
  }
}

void WebHost::bell() {
  web::web_bell();
}

void WebHost::show(const Screen& model) {
  std::uint16_t cells[kCols];
  for (int r = 1; r <= kRows; ++r) {
    if (shown_[r - 1] == model.row_stamp(r)) continue;
    const Screen::Row& row = model.row(r);
    for (int c = 0; c < kCols; ++c) cells[c] = cell_word(row[c]);
    web::web_put_row(r - 1, cells, kCols);
    shown_[r - 1] = model.row_stamp(r);
  }
  if (model.cursor_row() != cursor_row_ || model.cursor_col() != cursor_col_) {
    cursor_row_ = model.cursor_row();
    cursor_col_ = model.cursor_col();
    web::web_set_cursor(cursor_row_ - 1, cursor_col_ - 1);
  }
}

}  // namespace con
