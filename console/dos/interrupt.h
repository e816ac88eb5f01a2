// A software interrupt with its registers, as the BIOS and DOS take them.
#pragma once

#include <cstdint>

namespace dos {

// The interrupts the reader and the tests' helpers call.
inline constexpr int kVideoBios = 0x10;
inline constexpr int kEquipmentBios = 0x11;
inline constexpr int kKeyboardBios = 0x16;
inline constexpr int kDos = 0x21;
inline constexpr int kBreakHandler = 0x23;  // DOS's Ctrl-C handler, called by DOS on a break
inline constexpr int kMultiplex = 0x2F;

struct Regs {
  std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool carry = false;
};

// Some video BIOSes change BP, SI and DI; DOS returns errors in the carry flag.
template <int kVector>
void call(Regs& r) {
  std::uint8_t carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[vector]\n\t"
      "popl %%ebp\n\t"
      "setc %[carry]"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), [carry] "=qm"(carry)
      : [vector] "i"(kVector)
      : "si", "di", "cc", "memory");
  r.carry = carry != 0;
}

// The offset of an object in the program's one segment (DS = ES = SS = CS).
inline std::uint32_t offset_of(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace dos
