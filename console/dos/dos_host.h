// The reader's console on a PC under DOS: the model copied into text-mode video memory, keys
// from DOS's console input.
#pragma once

#include "console/host.h"
#include "console/row_mirror.h"

namespace con {

class DosHost final : public Host {
 public:
  // Reads keys from the console device and sets BIOS mode 2; nullptr, or the line that says
  // why not (a monochrome adapter, which is left as it was).
  const char* open();

  bool ready() const override;
  bool undecided() const override { return false; }
  unsigned char pop() override;
  // DOS's look at the keyboard is the one ready() makes: nothing is read ahead of it.
  void read_waiting_input() override {}
  void show_and_wait(const Screen& model) override;
  // A whole-width move is made in video memory too, so only the row it brings in is copied.
  void lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) override;
  void bell() override;

  // Video memory and the cursor brought to `model`: only the rows whose stamp changed.
  void show(const Screen& model);

 private:
  void wait_for_interrupt();

  RowMirror shown_;        // what video memory and the hardware cursor show
  bool idle_call_ = true;  // the DOS idle call was honoured last time
};

}  // namespace con
