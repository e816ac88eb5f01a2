#include "console/web/web_host.h"

#include "console/web/web_calls.h"
#include "console/web/web_keys.h"

namespace con {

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
    if (insert)
      shown_.rows_moved_down(top, bottom);
    else
      shown_.rows_moved_up(top, bottom);
  }
}

void WebHost::bell() {
  web::web_bell();
}

// The page's screen takes its cells as the PC's video memory holds them.
void WebHost::show(const Screen& model) {
  shown_.show(
      model, [](int row, const std::uint16_t* cells) { web::web_put_row(row, cells, kCols); },
      web::web_set_cursor);
}

}  // namespace con
