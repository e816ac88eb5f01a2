// What the terminal can do: its terminfo entry read once, checked, and kept as plain strings
// and flags, so nothing after this step asks terminfo again or meets a capability that could
// hurt it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "console/pc_keys.h"

namespace con {

// The terminfo string capabilities the mirror uses.
// clang-format off
enum class Cap : unsigned char {
  clear, el, ech, ich, ich1,                                       // erasing, inserting
  cup, hpa, vpa, cuf, cub, cuu, cud, cuf1, cub1, cuu1, cud1, cr,   // cursor moves
  csr, ind, ri, indn, rin, il, il1, dl, dl1,                       // line moves
  sgr0, op, setaf, setab, rev, blink, bold,                        // the pen
  bel, home, ed,
  count
};
// clang-format on
inline constexpr std::size_t kCapCount = static_cast<std::size_t>(Cap::count);

// A string is empty when the terminal lacks the capability, or its entry gives one the mirror
// will not use (see describe_terminal).
struct Caps {
  int colors = 0;
  int lines = 0, cols = 0;  // the entry's size, for a terminal that reports none; 0: none given
  bool bce = false;         // erasing fills with the current background
  bool am = false;          // wraps at the right margin
  bool xenl = false;        // ... but only when the next character comes (xterm's pending wrap)
  std::array<std::string, kCapCount> str;
  // What the entry says the keys the reader moves by send: the cursor keys, the page keys,
  // Home and End, then the keypad's corners (which stand for Home, PgUp, End and PgDn).
  struct KeyString {
    pc::Nav key;
    std::string bytes;
  };
  std::vector<KeyString> keys;

  std::string& operator[](Cap c) { return str[static_cast<std::size_t>(c)]; }
  const std::string& operator[](Cap c) const { return str[static_cast<std::size_t>(c)]; }
};

// Loads the terminfo entry TERM names and reads the capabilities from it. A capability whose
// string would take a string parameter where the mirror passes numbers (%s, %l) counts as
// missing, and padding is dropped. False, with one line for the user in `error`, when TERM
// names no usable full-screen terminal; nothing has been sent to any terminal then.
bool describe_terminal(Caps& caps, std::string& error);

// `s` (a string capability taken from Caps) with its numeric parameters filled in.
std::string expand(const std::string& s, int a, int b = 0);

}  // namespace con
