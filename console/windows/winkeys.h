// The Windows console's key events as the PC keyboard's byte stream: plain bytes, and 0 followed
// by a scan code for extended keys, the codes the PC's BIOS gives. The console reports keys as
// whole events (virtual key, scan code, character, modifier state), so nothing here waits or
// times anything: Esc is an event of its own and becomes 27 at once.
//
// The event is given in a portable form, so that the mapping is tested on any system; the
// constants below are those of the Windows headers (console/windows/wincon.cpp checks that they
// agree).
#pragma once

#include <cstdint>
#include <deque>

namespace con {

// One KEY_EVENT_RECORD.
struct ConsoleKeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;  // a held key's events may come merged, with a count
  std::uint16_t vk = 0;      // virtual-key code
  std::uint16_t scan = 0;    // the keyboard's own scan code
  char16_t ch = 0;           // the character the key types, 0 for none
  std::uint32_t state = 0;   // the control-key state: kRightAlt | kLeftCtrl | ...
};

namespace winkey {

// Control-key state bits.
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kEnhanced = 0x0100;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kMenu = 0x12;  // Alt
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPrior = 0x21;  // PageUp
inline constexpr std::uint16_t kNext = 0x22;   // PageDown
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kF1 = 0x70;  // F1..F12 follow in order
inline constexpr std::uint16_t kF12 = 0x7B;
inline constexpr std::uint16_t kOemPlus = 0xBB;   // the = + key
inline constexpr std::uint16_t kOemMinus = 0xBD;  // the - _ key

}  // namespace winkey

// Appends the PC bytes of `e` to `out`, once for each repeat; a key the PC has no code for, a
// key release, and text beyond ASCII append nothing.
void append_pc_bytes(const ConsoleKeyEvent& e, std::deque<unsigned char>& out);

}  // namespace con
