#include "console/windows/winkeys.h"

namespace con {
namespace {

using namespace winkey;

// The navigation keys by virtual key: the keypad's (Num Lock off) and the grey ones alike, as
// the PC's BIOS reads both. Shift has no code of its own on them; Ctrl goes before Alt.
struct NavCodes {
  std::uint16_t vk;
  unsigned char plain, ctrl, alt;
};
constexpr NavCodes kNav[] = {
    {kUp, 72, 141, 152},     {kDown, 80, 145, 160}, {kLeft, 75, 115, 155},
    {kRight, 77, 116, 157},  {kHome, 71, 119, 151}, {kEnd, 79, 117, 159},
    {kPrior, 73, 132, 153},  {kNext, 81, 118, 161}, {kInsert, 82, 146, 162},
    {kDelete, 83, 147, 163},
};

// The PC's code for Alt with this key (by virtual key, so the layout's letters count), or 0.
unsigned char alt_code(std::uint16_t vk) {
  static constexpr unsigned char kLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (vk >= 'A' && vk <= 'Z') return kLetter[vk - 'A'];
  if (vk >= '1' && vk <= '9') return static_cast<unsigned char>(120 + (vk - '1'));
  switch (vk) {
    case '0':
      return 129;
    case kOemMinus:
      return 130;
    case kOemPlus:
      return 131;
    case kBack:
      return 14;
    case kReturn:
      return 28;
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
    b[0] = 27;
    return 1;
  }
  for (const NavCodes& n : kNav) {
    if (n.vk == e.vk) return extended(ctrl ? n.ctrl : alt ? n.alt : n.plain);
  }
  if (e.vk >= kF1 && e.vk <= kF12) {
    const int f = e.vk - kF1;
    if (f < 10)
      return extended(static_cast<unsigned char>((ctrl ? 94 : alt ? 104 : shift ? 84 : 59) + f));
    return extended(static_cast<unsigned char>((ctrl    ? 137
                                                : alt   ? 139
                                                : shift ? 135
                                                        : 133) +
                                               f - 10));
  }
  if (e.vk == kTab && shift) return extended(ctrl || alt ? 0 : 15);
  // Ctrl with Alt and a character is AltGr typing it; Alt alone makes the key an Alt code.
  if (alt && !ctrl) return extended(alt_code(e.vk));
  if (ctrl && !alt && e.vk == kSpace) return extended(3);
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
