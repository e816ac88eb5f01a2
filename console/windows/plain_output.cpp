// Standard output that is not a console: the guide goes there as plain text.
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/backend.h"

namespace con {

// Only a console has a console mode; _isatty is true of NUL and of every character device.
bool output_is_console() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool write_output(const char* text) {
  const std::size_t len = std::strlen(text);
  std::size_t done = 0;
  while (done < len) {
    const int n = write(STDOUT_FILENO, text + done, static_cast<unsigned>(len - done));
    if (n < 0 && errno == EINTR) continue;
    // No SIGPIPE here: a reader that stops early (| more, then q) leaves a pipe that takes
    // nothing more (Wine says it is not connected), and that ends the guide without a word,
    // as the signal does on Linux.
    const DWORD error = GetLastError();
    if (n < 0 && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                  error == ERROR_PIPE_NOT_CONNECTED)) {
      return false;
    }
    if (n <= 0) {
      // A real failure such as a full disk, which must not pass for success.
      std::fprintf(stderr, "tumbledoc: cannot write the guide: %s\n", std::strerror(errno));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace con
