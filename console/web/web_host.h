// The reader's console on a web page: the model's changed rows copied into the page's screen,
// keys queued as the page types them, the wait a Promise the page settles when a key comes.
#pragma once

#include <string_view>

#include "console/host.h"
#include "console/row_mirror.h"

namespace con {

class WebHost final : public Host {
 public:
  bool ready() const override;
  bool undecided() const override { return false; }
  unsigned char pop() override;
  // The page queues whole key bytes as its events come: there is nothing to read ahead of it.
  void read_waiting_input() override {}
  void show_and_wait(const Screen& model) override;
  // A whole-width move is made on the page too, so only the row it brings in is written.
  void lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) override;
  void bell() override;

  // The page's screen and cursor brought to `model`: only the rows whose stamp changed.
  void show(const Screen& model);
  // Queues the PC bytes of the key named `key` (KeyboardEvent.key); their count, 0 for a key
  // that is not the reader's. A full queue keeps what it has and rings the bell, as the PC's
  // keyboard buffer does.
  int type(std::string_view key);

 private:
  // Room for a paste of a few screens' worth of keys typed ahead.
  static constexpr int kQueueBytes = 4096;
  unsigned char queue_[kQueueBytes] = {};
  int head_ = 0, count_ = 0;  // the oldest byte queued, and how many

  RowMirror shown_;  // what the page's screen and cursor show
};

}  // namespace con
