// How GoogleTest prints the screen model's values in a failure: as colours and characters,
// not as bytes.
#pragma once

#include <ostream>

#include "console/screen.h"

namespace con {

inline void PrintTo(const Attr& a, std::ostream* os) {
  *os << "fg " << int(a.fg) << " bg " << int(a.bg) << (a.blink ? " blinking" : "");
}

inline void PrintTo(const Cell& c, std::ostream* os) {
  *os << "'" << c.ch << "' ";
  PrintTo(c.attr, os);
}

}  // namespace con
