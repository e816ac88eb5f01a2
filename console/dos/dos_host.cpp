#include "console/dos/dos_host.h"

#include "console/dos/dos_calls.h"
#include "console/pc_attr.h"

namespace con {
namespace {

constexpr std::uint8_t kTextMode80x25 = 2;

// A cell in video memory: the character in the low byte, its attribute in the high one.
std::uint16_t cell_word(const Cell& c) {
  const unsigned attr = pc::attribute_byte(c.attr);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(c.ch) | attr << 8);
}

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
      for (int r = bottom; r > top; --r) shown_[r] = shown_[r - 1];
      shown_[top] = 0;
    } else {
      dos::move_rows(top + 1, top, moved);
      for (int r = top; r < bottom; ++r) shown_[r] = shown_[r + 1];
      shown_[bottom] = 0;
    }
  }
}

void DosHost::bell() {
  dos::beep();
}

void DosHost::show(const Screen& model) {
  std::uint16_t cells[kCols];
  for (int r = 1; r <= kRows; ++r) {
    if (shown_[r - 1] == model.row_stamp(r)) continue;
    const Screen::Row& row = model.row(r);
    for (int c = 0; c < kCols; ++c) cells[c] = cell_word(row[c]);
    dos::put_row(r - 1, cells);
    shown_[r - 1] = model.row_stamp(r);
  }
  if (model.cursor_row() != cursor_row_ || model.cursor_col() != cursor_col_) {
    cursor_row_ = model.cursor_row();
    cursor_col_ = model.cursor_col();
    dos::set_cursor(cursor_row_ - 1, cursor_col_ - 1);
  }
}

// A multitasker or emulator that offers the DOS idle call gets the time; elsewhere the
// processor halts until the next interrupt (a key, or the timer's tick).
void DosHost::wait_for_interrupt() {
  if (idle_call_) idle_call_ = dos::release_time_slice();
  if (!idle_call_) dos::halt_until_interrupt();
}

}  // namespace con
