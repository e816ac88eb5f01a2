#include "console/dos/dos_host.h"

#include "console/dos/dos_calls.h"

namespace con {
namespace {

constexpr std::uint8_t kTextMode80x25 = 2;

}  // namespace

// The adapter is asked first: setting a mode on a monochrome one would clear what it shows.
const char* DosHost::open() {
  constexpr const char* kNoColour =
      "tumbledoc: needs a colour text display (80x25, BIOS mode 2)\r\n";
  if (dos::equipment_is_monochrome() || dos::video_mode() == dos::kMonochromeTextMode)
    return kNoColour;
  if (!dos::read_input_from_console()) return "tumbledoc: cannot read the keyboard (CON)\r\n";
  dos::set_video_mode(kTextMode80x25);
  if (dos::video_mode() != kTextMode80x25) return kNoColour;
  return nullptr;
}

bool DosHost::ready() const {
  return dos::key_waiting();
}

unsigned char DosHost::pop() {
  return dos::read_key();
}

void DosHost::show_and_wait(const Screen& model) {
  show(model);
  wait_for_interrupt();
}

// Video memory may still be behind the model here; its rows move with the stamps they were
// copied from, so show() still finds every row that differs.
void DosHost::lines_moved(bool insert, int row, int count, const Rect& win, Attr /*blank*/) {
  if (win.left != 1 || win.right != kCols) return;  // the rows were changed, not moved
  const int moved = win.bottom - row;               // rows that stay on screen, per move
  for (int i = 0; i < count; ++i) {
    const int top = row - 1, bottom = win.bottom - 1;  // 0-based
    if (insert) {
      dos::move_rows(top, top + 1, moved);
      shown_.rows_moved_down(top, bottom);
    } else {
      dos::move_rows(top + 1, top, moved);
      shown_.rows_moved_up(top, bottom);
    }
  }
}

void DosHost::bell() {
  dos::beep();
}

void DosHost::show(const Screen& model) {
  shown_.show(model, dos::put_row, dos::set_cursor);
}

// A multitasker or emulator that offers the DOS idle call gets the time; elsewhere the
// processor halts until the next interrupt (a key, or the timer's tick).
void DosHost::wait_for_interrupt() {
  if (idle_call_) idle_call_ = dos::release_time_slice();
  if (!idle_call_) dos::halt_until_interrupt();
}

}  // namespace con
