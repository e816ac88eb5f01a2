// The terminfo entry of xterm-256color as written out, for tests of the terminal mirror that
// need no terminfo database.
#pragma once

#include "console/render.h"

namespace testcaps {

inline con::Caps xterm_caps() {
  con::Caps c;
  c.colors = 256;
  c.bce = c.am = c.xenl = true;
  c.clear = "\x1b[H\x1b[2J";
  c.ech = "\x1b[%p1%dX";
  c.el = "\x1b[K";
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.csr = "\x1b[%i%p1%d;%p2%dr";
  c.ind = "\n";
  c.ri = "\x1bM";
  c.indn = "\x1b[%p1%dS";
  c.rin = "\x1b[%p1%dT";
  c.il = "\x1b[%p1%dL";
  c.il1 = "\x1b[L";
  c.dl = "\x1b[%p1%dM";
  c.dl1 = "\x1b[M";
  c.hpa = "\x1b[%i%p1%dG";
  c.vpa = "\x1b[%i%p1%dd";
  c.cuf = "\x1b[%p1%dC";
  c.cub = "\x1b[%p1%dD";
  c.cuu = "\x1b[%p1%dA";
  c.cud = "\x1b[%p1%dB";
  c.cuf1 = "\x1b[C";
  c.cub1 = "\b";
  c.cuu1 = "\x1b[A";
  c.cud1 = "\n";
  c.cr = "\r";
  c.sgr0 = "\x1b(B\x1b[m";
  c.op = "\x1b[39;49m";
  c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.rev = "\x1b[7m";
  c.blink = "\x1b[5m";
  c.bold = "\x1b[1m";
  c.bel = "\a";
  return c;
}

}  // namespace testcaps
