// RUN.COM FILE PROGRAM [hole PARAGRAPHS] [break]: runs PROGRAM (a full path) as DOS would, and
// writes to FILE what it found when PROGRAM ended: "status=N hole=intact|overwritten|none
// breaks=N". Its status is PROGRAM's.
//   hole N  PROGRAM gets a memory block of N paragraphs with an allocated block right after it
//           (its MCB and contents checked afterwards): a resident program's hole, as a user
//           with little memory left has one.
//   break   the break check MS-DOS makes, given to a DOS that makes none (DOSBox's): on entry
//           to the console input services that check for a break (int 21h AH=01h, 08h, 0Ah,
//           0Bh), a Ctrl-C waiting in the BIOS keyboard buffer is taken out and DOS's Ctrl-C
//           handler (int 23h) called; that handler is this program's, which counts the break
//           and ends PROGRAM as DOS's default one does.
#include "console/dos/interrupt.h"
#include "tests/real/dos/command_tail.h"
#include "tests/real/dos/report.h"

// The int 21h filter and the int 23h handler: they run in PROGRAM's context, so their data is
// reached through CS, this program's one segment.
extern "C" {
extern std::uint16_t run_old21_offset, run_old21_segment, run_breaks;
void run_filter21();
void run_break23();
}
asm(R"(
  .code16
  .globl run_filter21, run_break23, run_old21_offset, run_old21_segment, run_breaks
run_old21_offset: .word 0
run_old21_segment: .word 0
run_breaks: .word 0
run_filter21:
  cmpb $0x01, %ah
  je 1f
  cmpb $0x08, %ah
  je 1f
  cmpb $0x0A, %ah
  je 1f
  cmpb $0x0B, %ah
  je 1f
  ljmp *%cs:run_old21_offset
1:
  pushw %ds
  pushw %bx
  pushw %ax
  movw $0x40, %ax
  movw %ax, %ds
  movw 0x1A, %bx
  cmpw 0x1C, %bx
  je 2f
  cmpb $0x03, (%bx)
  jne 2f
  addw $2, %bx
  cmpw 0x82, %bx
  jb 3f
  movw 0x80, %bx
3:
  movw %bx, 0x1A
  popw %ax
  popw %bx
  popw %ds
  int $0x23
  ljmp *%cs:run_old21_offset
2:
  popw %ax
  popw %bx
  popw %ds
  ljmp *%cs:run_old21_offset
run_break23:
  incw %cs:run_breaks
  movw $0x4C00, %ax
  int $0x21
  .code16gcc
)");

namespace {

constexpr std::uint16_t kBlockPattern = 0x5AA5;
// Short of 64 KB past PROGRAM's PSP for any hole the case gives: DOSBox, loading a .COM, writes
// the word at offset FFFEh of its segment whatever its block holds.
constexpr std::uint32_t kGuardParagraphs = 16;
constexpr std::uint32_t kOwnParagraphs = 0x1000;  // the whole 64 KB segment, the stack at its top

std::uint16_t program_segment() {
  std::uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

void set_vector(unsigned char n, std::uint16_t offset, std::uint16_t segment) {
  std::uint32_t ax = 0x2500u | n, dx = offset;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(ax), "+d"(dx)
      : [segment] "r"(segment)
      : "cc", "memory");
}

// Int 21h AH=48h: the segment of a new block, or 0; `largest` gets the largest free one.
std::uint16_t allocate(std::uint32_t paragraphs, std::uint32_t& largest) {
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  dos::call<dos::kDos>(r);
  largest = r.bx & 0xFFFF;
  return r.carry ? 0 : static_cast<std::uint16_t>(r.ax);
}

void release(std::uint16_t segment) {
  std::uint32_t ax = 0x4900;
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax)
      : [segment] "r"(segment)
      : "cc", "memory");
}

std::uint16_t peek(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "movw %%es:(%[offset]), %[value]\n\t"
      "popw %%es"
      : [value] "=r"(value)
      : [segment] "r"(segment), [offset] "b"(offset));
  return value;
}

void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "movw %[value], %%es:(%[offset])\n\t"
      "popw %%es"
      :
      : [segment] "r"(segment), [offset] "b"(offset), [value] "r"(value)
      : "memory");
}

// A block's memory control block, the paragraph before it: 'M' or 'Z', then its owner's PSP.
bool block_intact(std::uint16_t segment, std::uint16_t owner) {
  const std::uint16_t header = static_cast<std::uint16_t>(segment - 1);
  const unsigned kind = peek(header, 0) & 0xFF;
  if ((kind != 'M' && kind != 'Z') || peek(header, 1) != owner) return false;
  for (std::uint16_t at = 0; at < kGuardParagraphs * 16; at += 2) {
    if (peek(segment, at) != kBlockPattern) return false;
  }
  return true;
}

// Int 21h AX=4B00h with an empty command line; the program's status (AH=4Dh), or -1.
int execute(const char* path) {
  static const char kEmptyTail[] = {0, '\r'};
  struct [[gnu::packed]] Parameters {
    std::uint16_t environment;  // 0: a copy of this program's
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t fcb1_offset, fcb1_segment, fcb2_offset, fcb2_segment;
  };
  static Parameters p;
  const std::uint16_t cs = program_segment();
  p = Parameters{0, static_cast<std::uint16_t>(dos::offset_of(kEmptyTail)), cs, 0x5C, cs, 0x6C, cs};
  dos::Regs r;
  r.ax = 0x4B00;
  r.bx = dos::offset_of(&p);
  r.dx = dos::offset_of(path);
  dos::call<dos::kDos>(r);
  if (r.carry) return -1;
  r = dos::Regs{};
  r.ax = 0x4D00;
  dos::call<dos::kDos>(r);
  return static_cast<int>(r.ax & 0xFF);
}

bool same(const char* word, int length, const char* name) {
  int i = 0;
  for (; i < length && name[i] != '\0'; ++i)
    if (word[i] != name[i]) return false;
  return i == length && name[i] == '\0';
}

}  // namespace

int main() {
  char file[64] = {}, program[64] = {};
  int words = 0;
  bool with_break = false, hole_next = false, bad = false;
  std::uint32_t hole = 0;
  for_each_word([&](const char* word, int length) {
    char* into = words == 0 ? file : words == 1 ? program : nullptr;
    ++words;
    if (into != nullptr) {
      if (length >= 64) bad = true;
      for (int i = 0; i < length && i < 63; ++i) into[i] = word[i];
    } else if (hole_next) {
      for (int i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9') bad = true;
        hole = hole * 10 + static_cast<std::uint32_t>(word[i] - '0');
      }
      hole_next = false;
    } else if (same(word, length, "hole")) {
      hole_next = true;
    } else if (same(word, length, "break")) {
      with_break = true;
    } else {
      bad = true;
    }
  });
  if (bad || words < 2 || hole_next) return 3;

  const std::uint16_t self = program_segment();
  dos::Regs r;
  r.ax = 0x4A00;  // this program's block (ES, its PSP) down to its segment: PROGRAM gets the rest
  r.bx = kOwnParagraphs;
  dos::call<dos::kDos>(r);

  std::uint16_t guard = 0, rest = 0, gap = 0;
  if (hole != 0) {
    std::uint32_t largest;
    gap = allocate(hole, largest);
    guard = allocate(kGuardParagraphs, largest);
    allocate(0xFFFF, largest);
    rest = largest != 0 ? allocate(largest, largest) : 0;
    if (gap == 0 || guard == 0) return 3;
    for (std::uint16_t at = 0; at < kGuardParagraphs * 16; at += 2) poke(guard, at, kBlockPattern);
    release(gap);
  }

  std::uint16_t old23_offset = 0, old23_segment = 0;
  if (with_break) {
    interrupt_vector(0x21, run_old21_offset, run_old21_segment);
    interrupt_vector(0x23, old23_offset, old23_segment);
    set_vector(0x21, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&run_filter21)),
               self);
    set_vector(0x23, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&run_break23)),
               self);
  }
  const int status = execute(program);
  if (with_break) {
    set_vector(0x21, run_old21_offset, run_old21_segment);
    set_vector(0x23, old23_offset, old23_segment);
  }

  Report out;
  out.add("status=");
  if (status < 0)
    out.add("none");
  else
    out.number(static_cast<unsigned>(status));
  out.add(" hole=");
  out.add(hole == 0 ? "none" : block_intact(guard, self) ? "intact" : "overwritten");
  out.add(" breaks=");
  out.number(run_breaks);
  out.add("\r\n");
  if (guard != 0) release(guard);
  if (rest != 0) release(rest);
  write_report(file, out);
  return status < 0 ? 3 : status;
}
