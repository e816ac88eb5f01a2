// STATE.COM FILE: writes to FILE what a program could have left changed behind it, shown on
// nothing: the interrupt vectors a console program might hook and DOS's break flag on the
// first line, the cursor (row,column from 1) and the video mode on the second.
#include "console/dos/interrupt.h"
#include "tests/real/dos/command_tail.h"

namespace {

constexpr unsigned char kVectors[] = {0x09, 0x10, 0x16, 0x1B, 0x21, 0x23, 0x24, 0x28, 0x2F};

struct Text {
  char bytes[160];
  int length = 0;
  void add(const char* s) {
    while (*s != '\0') bytes[length++] = *s++;
  }
  void hex(unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i)
      bytes[length++] = "0123456789ABCDEF"[value >> (4 * i) & 15];
  }
  void number(int value) {
    if (value >= 10) number(value / 10);
    bytes[length++] = static_cast<char>('0' + value % 10);
  }
};

// ES:BX of int 21h AH=35h, which a Regs has no place for.
void add_vector(Text& out, unsigned char n) {
  std::uint32_t ax = 0x3500u | n, bx = 0;
  std::uint16_t segment;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %[segment]\n\t"
      "popw %%es"
      : "+a"(ax), "=b"(bx), [segment] "=r"(segment)
      :
      : "cc", "memory");
  out.hex(n, 2);
  out.add("=");
  out.hex(segment, 4);
  out.add(":");
  out.hex(bx & 0xFFFF, 4);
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

  Text out;
  for (unsigned char n : kVectors) add_vector(out, n);
  dos::Regs r;
  r.ax = 0x3300;
  dos::call<0x21>(r);
  out.add((r.dx & 0xFF) != 0 ? "break=on\r\n" : "break=off\r\n");
  r = dos::Regs{};
  r.ax = 0x0300;
  dos::call<0x10>(r);
  out.number(static_cast<int>(r.dx >> 8 & 0xFF) + 1);
  out.add(",");
  out.number(static_cast<int>(r.dx & 0xFF) + 1);
  r = dos::Regs{};
  r.ax = 0x0F00;
  dos::call<0x10>(r);
  out.add(" mode=");
  out.hex(r.ax & 0xFF, 2);
  out.add("\r\n");

  r = dos::Regs{};
  r.ax = 0x3C00;
  r.dx = dos::offset_of(name);
  dos::call<0x21>(r);
  if (r.carry) return 1;
  const std::uint32_t handle = r.ax & 0xFFFF;
  r = dos::Regs{};
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<std::uint32_t>(out.length);
  r.dx = dos::offset_of(out.bytes);
  dos::call<0x21>(r);
  const bool written = !r.carry && (r.ax & 0xFFFF) == static_cast<std::uint32_t>(out.length);
  r = dos::Regs{};
  r.ax = 0x3E00;
  r.bx = handle;
  dos::call<0x21>(r);
  return written ? 0 : 1;
}
