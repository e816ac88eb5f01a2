// STUFF.COM WORD...: puts keys into the BIOS keyboard buffer (int 16h AH=05h), each a hex word
// of scan code and character (5100 PgDn, 011B Esc, 2348 "H"), so that a program run after it
// finds them typed ahead, all waiting before it looks. Status 1 when the buffer was full or a
// word was not hex.
#include "console/dos/interrupt.h"
#include "tests/real/dos/command_tail.h"

namespace {

int hex_value(const char* word, int length) {
  int value = 0;
  for (int i = 0; i < length; ++i) {
    const char c = word[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0 || i >= 4) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

int main() {
  int status = 0;
  for_each_word([&](const char* word, int length) {
    const int key = hex_value(word, length);
    dos::Regs r;
    r.ax = 0x0500;
    r.cx = static_cast<std::uint32_t>(key);
    if (key >= 0) dos::call<0x16>(r);
    if (key < 0 || (r.ax & 0xFF) != 0) status = 1;
  });
  return status;
}
