// What the DOSBox case's helpers find, put into words and written to the file the case reads.
#pragma once

#include "console/dos/interrupt.h"

// A line of text built up in place: the helpers have no library to format with.
struct Report {
  char bytes[160];
  int length = 0;
  void add(const char* s) {
    while (*s != '\0') bytes[length++] = *s++;
  }
  void hex(unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i)
      bytes[length++] = "0123456789ABCDEF"[value >> (4 * i) & 15];
  }
  void number(unsigned value) {
    if (value >= 10) number(value / 10);
    bytes[length++] = static_cast<char>('0' + value % 10);
  }
};

// Interrupt vector `n` (int 21h AH=35h), whose ES:BX a dos::Regs has no place for.
inline void interrupt_vector(unsigned char n, std::uint16_t& offset, std::uint16_t& segment) {
  std::uint32_t ax = 0x3500u | n, bx = 0;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %[segment]\n\t"
      "popw %%es"
      : "+a"(ax), "=b"(bx), [segment] "=r"(segment)
      :
      : "cc", "memory");
  offset = static_cast<std::uint16_t>(bx);
}

// Creates the file `name` and writes `report` into it; false when it could not be made or not
// all of it was written.
inline bool write_report(const char* name, const Report& report) {
  dos::Regs r;
  r.ax = 0x3C00;
  r.dx = dos::offset_of(name);
  dos::call<dos::kDos>(r);
  if (r.carry) return false;
  const std::uint32_t handle = r.ax & 0xFFFF;
  r = dos::Regs{};
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<std::uint32_t>(report.length);
  r.dx = dos::offset_of(report.bytes);
  dos::call<dos::kDos>(r);
  const bool written = !r.carry && (r.ax & 0xFFFF) == static_cast<std::uint32_t>(report.length);
  r = dos::Regs{};
  r.ax = 0x3E00;
  r.bx = handle;
  dos::call<dos::kDos>(r);
  return written;
}
