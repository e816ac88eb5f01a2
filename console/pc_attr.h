// The PC's text attribute byte: foreground in the low four bits, background in the next three,
// blink in the top one. The screen model reads colours in this layout; the back ends that hand
// a console cells write it, each saying where its console reads a bit otherwise.
#pragma once

#include <cstdint>

#include "console/screen.h"

namespace con::pc {

inline constexpr unsigned kForegroundBits = 0x0F;
inline constexpr unsigned kBackgroundBits = 0x07;
inline constexpr int kBackgroundShift = 4;
inline constexpr unsigned kBlinkBit = 0x80;

// The colour bits alone. The terminal's own colours (-1), which the model never holds, read as
// the normal attribute.
constexpr std::uint8_t colour_byte(Attr a) {
  const unsigned fg = a.fg < 0 ? static_cast<unsigned>(kNormalAttr.fg) : a.fg & kForegroundBits;
  const unsigned bg = a.bg < 0 ? static_cast<unsigned>(kNormalAttr.bg) : a.bg & kBackgroundBits;
  return static_cast<std::uint8_t>(fg | bg << kBackgroundShift);
}

// The whole byte, as the PC's video memory holds it.
constexpr std::uint8_t attribute_byte(Attr a) {
  return static_cast<std::uint8_t>(colour_byte(a) | (a.blink ? kBlinkBit : 0));
}

// A cell as the PC's video memory holds it: the character in the low byte, its attribute in the
// high one.
constexpr std::uint16_t cell_word(const Cell& c) {
  const unsigned attr = attribute_byte(c.attr);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(c.ch) | attr << 8);
}

}  // namespace con::pc
