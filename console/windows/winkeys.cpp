#include "console/windows/winkeys.h"

#include "console/pc_keys.h"

namespace con {
namespace {

using namespace winkey;

// The navigation keys by virtual key: the keypad's (Num Lock off) and the grey ones alike, as
// the PC's BIOS reads both.
struct NavKey {
  std::uint16_t vk;
  pc::Nav key;
};
constexpr NavKey kNav[] = {
    {kUp, pc::Nav::kUp},       {kDown, pc::Nav::kDown}, {kLeft, pc::Nav::kLeft},
    {kRight, pc::Nav::kRight}, {kHome, pc::Nav::kHome}, {kEnd, pc::Nav::kEnd},
    {kPrior, pc::Nav::kPgUp},  {kNext, pc::Nav::kPgDn}, {kInsert, pc::Nav::kIns},
    {kDelete, pc::Nav::kDel},
};

// The PC's code for Alt with this key (by virtual key, so the layout's letters count), or 0.
unsigned char alt_code(std::uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
    return pc::alt_code(static_cast<unsigned char>(vk));
  switch (vk) {
    case kOemMinus:
      return pc::alt_code('-');
    case kOemPlus:
      return pc::alt_code('=');
    case kBack:
      return pc::alt_code('\b');
    case kReturn:
      return pc::alt_code('\r');
    default:
      return 0;
  }
}

// One press of the key: its bytes in b, their count returned.
int press(const ConsoleKeyEvent& e, unsigned char b[2]) {
  const bool ctrl = (e.state & (kLeftCtrl | kRightCtrl)) != 0;
  const bool alt = (e.state & (kLeftAlt | kRightAlt)) != 0;
  const bool shift = (e.state & kShift) != 0;
  auto extended = [b](unsigned char scan) {
    b[0] = 0;
    b[1] = scan;
    return scan == 0 ? 0 : 2;
  };
  // The console gives Esc's character as 27, or (Wine's console) as none.
  if (e.vk == kEscape) {
    b[0] = pc::kEsc;
    return 1;
  }
  for (const NavKey& n : kNav) {
    if (n.vk == e.vk) return extended(pc::nav_code(n.key, ctrl, alt));
  }
  if (e.vk >= kF1 && e.vk <= kF12) return extended(pc::function_code(e.vk - kF1, shift, ctrl, alt));
  if (e.vk == kTab && shift) return extended(ctrl || alt ? 0 : pc::kBackTab);
  // Ctrl with Alt and a character is AltGr typing it; Alt alone makes the key an Alt code.
  if (alt && !ctrl) return extended(alt_code(e.vk));
  if (ctrl && !alt && e.vk == kSpace) return extended(pc::kCtrlAt);
  if (e.ch == 0 || e.ch >= 0x80) return 0;
  b[0] = static_cast<unsigned char>(e.ch);
  return 1;
}

}  // namespace

void append_pc_bytes(const ConsoleKeyEvent& e, std::deque<unsigned char>& out) {
  if (!e.down) {
    // A character typed as Alt and digits on the keypad comes with the release of Alt.
    if (e.vk == kMenu && e.ch != 0 && e.ch < 0x80) out.push_back(static_cast<unsigned char>(e.ch));
    return;
  }
  unsigned char b[2];
  const int n = press(e, b);
  for (int i = 0; i < (e.repeat == 0 ? 1 : e.repeat); ++i) out.insert(out.end(), b, b + n);
}

}  // namespace con
