// The DOS back end's way in and out, and the guide as plain text when standard output is a
// file or a device other than the console (TUMBLDOC > GUIDE.TXT).
#include "console/backend.h"

#include "console/dos/dos_calls.h"
#include "console/dos/dos_host.h"

namespace con {
namespace {

constexpr int kStdout = 1;
constexpr int kStderr = 2;
constexpr int kDiskFull = -1;  // no DOS error code: fewer bytes written than asked

DosHost g_host;

int length_of(const char* s) {
  int n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void say(const char* line) {
  int ignored;
  dos::write(kStderr, line, length_of(line), ignored);
}

// "tumbledoc: cannot write the guide: ..." with DOS's error code, or the full disk.
void say_write_failed(int error) {
  if (error == kDiskFull) {
    say("tumbledoc: cannot write the guide: the disk is full\r\n");
    return;
  }
  char code[] = "tumbledoc: cannot write the guide: DOS error 000\r\n";
  char* digit = code + length_of("tumbledoc: cannot write the guide: DOS error 00");
  for (int i = 0; i < 3; ++i, --digit, error /= 10) *digit = static_cast<char>('0' + error % 10);
  say(code);
}

}  // namespace

Host* open_host() {
  if (const char* why_not = g_host.open()) {
    say(why_not);
    return nullptr;
  }
  return &g_host;
}

// The text mode stays as the reader set it; DOS's break handling was never changed.
void close_host(const Screen& last) {
  g_host.show(last);
}

// Only the console device has the console-output bit; NUL, a printer or a file have not.
bool output_is_console() {
  std::uint16_t info = 0;
  if (!dos::device_info(kStdout, info)) return true;
  return (info & dos::kIsDevice) != 0 && (info & dos::kIsConsoleOutput) != 0;
}

// DOS text ends its lines in CR LF.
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
    const int written = dos::write(kStdout, chunk, n, error);
    if (written != n) {
      say_write_failed(written < 0 ? error : kDiskFull);
      return false;
    }
  }
  return true;
}

}  // namespace con
