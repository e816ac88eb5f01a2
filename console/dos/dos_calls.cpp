#include "console/dos/dos_calls.h"

#include "console/dos/interrupt.h"

namespace dos {
namespace {

constexpr std::uint16_t kTextPage = 0xB800;
constexpr std::uint16_t kBiosData = 0x40;
constexpr int kCols = 80;
constexpr int kRowBytes = 2 * kCols;  // a character and its attribute a cell

}  // namespace

bool equipment_is_monochrome() {
  constexpr std::uint32_t kInitialVideoMode = 0x30, kMonochrome80x25 = 0x30;
  Regs r;
  call<kEquipmentBios>(r);
  return (r.ax & kInitialVideoMode) == kMonochrome80x25;
}

void set_video_mode(std::uint8_t mode) {
  Regs r;
  r.ax = mode;  // AH=00h
  call<kVideoBios>(r);
}

std::uint8_t video_mode() {
  Regs r;
  r.ax = 0x0F00;
  call<kVideoBios>(r);
  return static_cast<std::uint8_t>(r.ax);
}

void set_cursor(int row, int col) {
  Regs r;
  r.ax = 0x0200;
  r.dx = static_cast<std::uint32_t>(row << 8 | col);
  call<kVideoBios>(r);
}

// Teletype output of BEL sounds the speaker without moving the cursor or writing a cell.
void beep() {
  Regs r;
  r.ax = 0x0E07;
  call<kVideoBios>(r);
}

void put_row(int row, const std::uint16_t* cells) {
  std::uint32_t from = offset_of(cells), to = static_cast<std::uint32_t>(row * kRowBytes),
                count = kCols;
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%es"
      : "+S"(from), "+D"(to), "+c"(count)
      : [segment] "r"(kTextPage)
      : "memory");
}

// Backwards when the rows go down, so that no row is overwritten before it is copied.
void move_rows(int from, int to, int count) {
  if (count <= 0) return;
  const bool down = to > from;
  const std::uint32_t last = down ? static_cast<std::uint32_t>(count * kRowBytes - 2) : 0;
  std::uint32_t source = static_cast<std::uint32_t>(from * kRowBytes) + last,
                target = static_cast<std::uint32_t>(to * kRowBytes) + last,
                words = static_cast<std::uint32_t>(count * kCols);
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %[segment], %%ds\n\t"
      "movw %[segment], %%es\n\t"
      "testb %[down], %[down]\n\t"
      "jz 1f\n\t"
      "std\n"
      "1:\n\t"
      "rep movsw\n\t"
      "cld\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+S"(source), "+D"(target), "+c"(words)
      : [segment] "r"(kTextPage), [down] "q"(static_cast<std::uint8_t>(down))
      : "cc", "memory");
}

bool read_input_from_console() {
  std::uint16_t info = 0;
  if (device_info(kStdin, info) && (info & kIsDevice) != 0 && (info & kIsConsoleInput) != 0)
    return true;
  static const char kConsole[] = "CON";
  Regs r;
  r.ax = 0x3D00;  // open, for reading
  r.dx = offset_of(kConsole);
  call<kDos>(r);
  if (r.carry) return false;
  const std::uint32_t console = r.ax & 0xFFFF;
  r = Regs{};
  r.ax = 0x4600;  // force-duplicate onto handle CX
  r.bx = console;
  r.cx = kStdin;
  call<kDos>(r);
  const bool moved = !r.carry;
  r = Regs{};
  r.ax = 0x3E00;
  r.bx = console;
  call<kDos>(r);
  return moved;
}

bool key_waiting() {
  Regs r;
  r.ax = 0x0B00;
  call<kDos>(r);
  return (r.ax & 0xFF) != 0;
}

std::uint8_t read_key() {
  Regs r;
  r.ax = 0x0800;
  call<kDos>(r);
  return static_cast<std::uint8_t>(r.ax);
}

bool release_time_slice() {
  Regs r;
  r.ax = 0x1680;
  call<kMultiplex>(r);
  return (r.ax & 0xFF) == 0;
}

// The BIOS keyboard buffer is empty when its head (0040:001A) equals its tail (0040:001C).
// STI takes effect after the next instruction, so no interrupt slips in before the HLT.
void halt_until_interrupt() {
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "cli\n\t"
      "movw %%es:0x1A, %%ax\n\t"
      "cmpw %%es:0x1C, %%ax\n\t"
      "popw %%es\n\t"
      "jne 1f\n\t"
      "sti\n\t"
      "hlt\n"
      "1:\n\t"
      "sti"
      :
      : [segment] "r"(kBiosData)
      : "ax", "cc", "memory");
}

bool device_info(int handle, std::uint16_t& info) {
  Regs r;
  r.ax = 0x4400;
  r.bx = static_cast<std::uint32_t>(handle);
  call<kDos>(r);
  info = static_cast<std::uint16_t>(r.dx);
  return !r.carry;
}

int write(int handle, const char* data, int length, int& error) {
  Regs r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint32_t>(handle);
  r.cx = static_cast<std::uint32_t>(length);
  r.dx = offset_of(data);  // DS is the program's one segment
  call<kDos>(r);
  if (r.carry) {
    error = static_cast<int>(r.ax & 0xFFFF);
    return -1;
  }
  return static_cast<int>(r.ax & 0xFFFF);
}

void write_error(const char* line) {
  int length = 0, ignored;
  while (line[length] != '\0') ++length;
  write(kStderr, line, length, ignored);
}

void exit(int status) {
  Regs r;
  r.ax = 0x4C00 | (static_cast<std::uint32_t>(status) & 0xFF);
  call<kDos>(r);
  __builtin_unreachable();
}

}  // namespace dos
