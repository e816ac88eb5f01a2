// The terminfo entry of xterm-256color as written out, for tests of the terminal mirror that
// need no terminfo database.
#pragma once

#include "console/terminal/render.h"

namespace testcaps {

// Returns the entry by value, so a test can change a field in its own copy without touching
// another's. The escape bytes are real, but the % codes are still unexpanded: a capability with
// parameters has to go through terminfo expansion before it is sent.
inline con::Caps xterm_caps() {
  con::Caps c;
  c.colors = 256;
  c.bce = c.am = c.xenl = true;
  c[con::Cap::clear] = "\x1b[H\x1b[2J";
  c[con::Cap::ech] = "\x1b[%p1%dX";
  c[con::Cap::el] = "\x1b[K";
  // %i adds one to both parameters, so zero-based row 4, column 9 goes out as 5;10.
  c[con::Cap::cup] = "\x1b[%i%p1%d;%p2%dH";
  c[con::Cap::csr] = "\x1b[%i%p1%d;%p2%dr";
  c[con::Cap::ind] = "\n";
  c[con::Cap::ri] = "\x1bM";
  c[con::Cap::indn] = "\x1b[%p1%dS";
  c[con::Cap::rin] = "\x1b[%p1%dT";
  c[con::Cap::il] = "\x1b[%p1%dL";
  c[con::Cap::il1] = "\x1b[L";
  c[con::Cap::dl] = "\x1b[%p1%dM";
  c[con::Cap::dl1] = "\x1b[M";
  c[con::Cap::ich] = "\x1b[%p1%d@";
  c[con::Cap::hpa] = "\x1b[%i%p1%dG";
  c[con::Cap::vpa] = "\x1b[%i%p1%dd";
  c[con::Cap::cuf] = "\x1b[%p1%dC";
  c[con::Cap::cub] = "\x1b[%p1%dD";
  c[con::Cap::cuu] = "\x1b[%p1%dA";
  c[con::Cap::cud] = "\x1b[%p1%dB";
  c[con::Cap::cuf1] = "\x1b[C";
  c[con::Cap::cub1] = "\b";
  c[con::Cap::cuu1] = "\x1b[A";
  c[con::Cap::cud1] = "\n";
  c[con::Cap::cr] = "\r";
  c[con::Cap::sgr0] = "\x1b(B\x1b[m";
  c[con::Cap::op] = "\x1b[39;49m";
  // Three ranges of colour number: 5 gives 35, 12 gives 94 (12 - 8 = 4 behind the 9), and 200
  // gives 38;5;200.
  c[con::Cap::setaf] = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c[con::Cap::setab] = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c[con::Cap::rev] = "\x1b[7m";
  c[con::Cap::blink] = "\x1b[5m";
  c[con::Cap::bold] = "\x1b[1m";
  c[con::Cap::bel] = "\a";
  return c;
}

}  // namespace testcaps
