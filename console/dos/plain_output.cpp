// Standard output that is not the console (TUMBLDOC > GUIDE.TXT, > PRN): the guide goes there as
// plain text, in DOS's CR LF line ends.
#include "console/backend.h"
#include "console/dos/dos_calls.h"

namespace con {
namespace {

constexpr int kDiskFull = -1;  // no DOS error code: fewer bytes written than asked

// "tumbledoc: cannot write the guide: ..." with DOS's error code, or the full disk.
void say_write_failed(int error) {
  if (error == kDiskFull) {
    dos::write_error("tumbledoc: cannot write the guide: the disk is full\r\n");
    return;
  }
  char line[] = "tumbledoc: cannot write the guide: DOS error 000\r\n";
  constexpr int kLastDigit = sizeof "tumbledoc: cannot write the guide: DOS error 00" - 1;
  char* digit = line + kLastDigit;
  for (int i = 0; i < 3; ++i, --digit, error /= 10) *digit = static_cast<char>('0' + error % 10);
  dos::write_error(line);
}

}  // namespace

// Only the console device has the console-output bit; NUL, a printer or a file have not.
bool output_is_console() {
  std::uint16_t info = 0;
  if (!dos::device_info(dos::kStdout, info)) return true;
  return (info & dos::kIsDevice) != 0 && (info & dos::kIsConsoleOutput) != 0;
}

bool write_output(const char* text) {
  constexpr int kChunk = 128;
  char chunk[kChunk + 1];  // a line feed at the last place becomes two bytes
  while (*text != '\0') {
    int n = 0;
    for (; *text != '\0' && n < kChunk; ++text) {
      if (*text == '\n') chunk[n++] = '\r';
      chunk[n++] = *text;
    }
    int error = 0;
    const int written = dos::write(dos::kStdout, chunk, n, error);
    if (written != n) {
      say_write_failed(written < 0 ? error : kDiskFull);
      return false;
    }
  }
  return true;
}

}  // namespace con
