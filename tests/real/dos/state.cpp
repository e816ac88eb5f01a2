// STATE.COM FILE: writes to FILE what a program could have left changed behind it, shown on
// nothing: the interrupt vectors a console program might hook and DOS's break flag on the
// first line, the cursor (row,column from 1) and the video mode on the second.
#include "console/dos/interrupt.h"
#include "tests/real/dos/command_tail.h"
#include "tests/real/dos/report.h"

namespace {

constexpr unsigned char kVectors[] = {0x09, 0x10, 0x16, 0x1B, 0x21, 0x23, 0x24, 0x28, 0x2F};

// "NN=SSSS:OOOO " for vector NN.
void add_vector(Report& out, unsigned char n) {
  std::uint16_t offset, segment;
  interrupt_vector(n, offset, segment);
  out.hex(n, 2);
  out.add("=");
  out.hex(segment, 4);
  out.add(":");
  out.hex(offset, 4);
  out.add(" ");
}

}  // namespace

int main() {
  char name[64];
  int name_length = 0;
  for_each_word([&](const char* word, int length) {
    if (name_length != 0 || length >= static_cast<int>(sizeof name)) return;
    for (int i = 0; i < length; ++i) name[i] = word[i];
    name_length = length;
  });
  if (name_length == 0) return 2;
  name[name_length] = '\0';

  Report out;
  for (unsigned char n : kVectors) add_vector(out, n);
  dos::Regs r;
  r.ax = 0x3300;
  dos::call<0x21>(r);
  out.add((r.dx & 0xFF) != 0 ? "break=on\r\n" : "break=off\r\n");
  r = dos::Regs{};
  r.ax = 0x0300;
  dos::call<0x10>(r);
  out.number((r.dx >> 8 & 0xFF) + 1);
  out.add(",");
  out.number((r.dx & 0xFF) + 1);
  r = dos::Regs{};
  r.ax = 0x0F00;
  dos::call<0x10>(r);
  out.add(" mode=");
  out.hex(r.ax & 0xFF, 2);
  out.add("\r\n");

  return write_report(name, out) ? 0 : 1;
}
