// The PC keyboard's scan codes, as its BIOS gives them behind a 0 byte: the one table every back
// end maps its keys to, and the viewer reads.
#pragma once

namespace con::pc {

inline constexpr unsigned char kEsc = 27;

// The navigation keys, plain.
namespace scan {
inline constexpr unsigned char kUp = 72;
inline constexpr unsigned char kDown = 80;
inline constexpr unsigned char kLeft = 75;
inline constexpr unsigned char kRight = 77;
inline constexpr unsigned char kHome = 71;
inline constexpr unsigned char kEnd = 79;
inline constexpr unsigned char kPgUp = 73;
inline constexpr unsigned char kPgDn = 81;
inline constexpr unsigned char kIns = 82;
inline constexpr unsigned char kDel = 83;
}  // namespace scan

// A navigation key's codes. Shift gives it no code of its own; Ctrl goes before Alt.
enum class Nav { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };
struct NavCodes {
  unsigned char plain, ctrl, alt;
};
inline constexpr NavCodes kNavCodes[] = {
    {scan::kUp, 141, 152},    {scan::kDown, 145, 160}, {scan::kLeft, 115, 155},
    {scan::kRight, 116, 157}, {scan::kHome, 119, 151}, {scan::kEnd, 117, 159},
    {scan::kPgUp, 132, 153},  {scan::kPgDn, 118, 161}, {scan::kIns, 146, 162},
    {scan::kDel, 147, 163},
};

constexpr unsigned char nav_code(Nav key, bool ctrl, bool alt) {
  const NavCodes& c = kNavCodes[static_cast<int>(key)];
  return ctrl ? c.ctrl : alt ? c.alt : c.plain;
}

inline constexpr int kFunctionKeys = 12;
// F1 to F12 (`index` 0 to 11): F11 and F12 came later than F1 to F10, and got codes of their own
// apart from them. Ctrl goes before Alt and Alt before Shift.
constexpr unsigned char function_code(int index, bool shift, bool ctrl, bool alt) {
  if (index < 10)
    return static_cast<unsigned char>((ctrl ? 94 : alt ? 104 : shift ? 84 : 59) + index);
  return static_cast<unsigned char>((ctrl ? 137 : alt ? 139 : shift ? 135 : 133) + (index - 10));
}

// Shift-Tab; with Ctrl or Alt the PC has none.
inline constexpr unsigned char kBackTab = 15;
// Ctrl-Space and Ctrl-@: the NUL character, which is itself the extended keys' first byte.
inline constexpr unsigned char kCtrlAt = 3;

// The PC's code for Alt with the key that types `ch` (either case of a letter, a digit, '-',
// '=', Backspace or DEL, Enter), or 0 where it has none.
constexpr unsigned char alt_code(unsigned char ch) {
  constexpr unsigned char kLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') return kLetter[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetter[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<unsigned char>(120 + (ch - '1'));
  switch (ch) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    case 8:
    case 0x7F:
      return 14;
    case '\r':
    case '\n':
      return 28;
    default:
      return 0;
  }
}

}  // namespace con::pc
