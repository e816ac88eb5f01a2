// The navigation keys the benchmark presses, and the bytes xterm sends for them.
#pragma once

#include <string>
#include <string_view>

namespace bench {

enum class Key { kDown, kUp, kPgDn, kPgUp, kHome, kEnd };
inline constexpr Key kAllKeys[] = {Key::kDown, Key::kUp,   Key::kPgDn,
                                   Key::kPgUp, Key::kHome, Key::kEnd};

inline std::string_view key_name(Key k) {
  switch (k) {
    case Key::kDown:
      return "Down";
    case Key::kUp:
      return "Up";
    case Key::kPgDn:
      return "PgDn";
    case Key::kPgUp:
      return "PgUp";
    case Key::kHome:
      return "Home";
    case Key::kEnd:
      return "End";
  }
  return "?";
}

// xterm sends the arrows and Home/End as SS3 sequences while a program has the cursor keys in
// application mode (DECCKM, CSI ? 1 h, part of smkx), as CSI sequences otherwise; PageUp and
// PageDown are CSI sequences in both modes.
inline std::string xterm_key(Key k, bool application) {
  const std::string lead = application ? "\x1bO" : "\x1b[";
  switch (k) {
    case Key::kDown:
      return lead + "B";
    case Key::kUp:
      return lead + "A";
    case Key::kHome:
      return lead + "H";
    case Key::kEnd:
      return lead + "F";
    case Key::kPgDn:
      return "\x1b[6~";
    case Key::kPgUp:
      return "\x1b[5~";
  }
  return {};
}

// Esc as a kitty-like terminal sends it: CSI 27 u once the program has set the flag that asks
// for keys without ambiguity (bit 1), the plain ESC of the other terminals before that.
inline std::string kitty_esc(int flags) {
  return (flags & 1) != 0 ? "\x1b[27u" : "\x1b";
}

// Bytes made readable for notes and reports: ESC as \e, other controls as \n, \r, \b or \xNN.
inline std::string printable(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace bench
