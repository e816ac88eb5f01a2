// tumbledoc: the Tamsel's Tone Tumble V2.2 guide, in a full-screen reader.
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/session.h"
#include "document/document.h"
#include "viewer/viewer.h"

namespace {

#ifdef _WIN32
// Only a console has a console mode; _isatty is true of NUL and of every character device.
bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
#else
bool output_is_terminal() {
  return isatty(STDOUT_FILENO);
}
#endif

// Output that is not a terminal gets the guide as plain text, the way pagers behave, so it
// can be piped, searched and saved.
int write_plain() {
  for (int r = 1; r <= doc_last_shown; ++r) {
    const char* row = doc_row(r);
    std::size_t len = std::strlen(row), done = 0;
    while (done < len) {
      ssize_t n = write(STDOUT_FILENO, row + done, len - done);
      if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
      if (n < 0 && errno == EAGAIN) {
        // Left non-blocking by whoever shares it: a slow reader (| less) still gets it all.
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
#else
      // No SIGPIPE here: a reader that stops early (| more, then q) leaves a pipe that takes
      // nothing more (Wine says it is not connected), and that ends the guide without a word,
      // as the signal does on Linux.
      const DWORD error = GetLastError();
      if (n < 0 && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                    error == ERROR_PIPE_NOT_CONNECTED)) {
        return 1;
      }
#endif
      if (n <= 0) {
        // A reader that stops early (| head) ends us by SIGPIPE, as it does cat; this is a
        // real failure such as a full disk, and must not pass for success.
        std::fprintf(stderr, "tumbledoc: cannot write the guide: %s\n", std::strerror(errno));
        return 1;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  return 0;
}

struct TerminalSession {
  int status = con::open_console();
  ~TerminalSession() {
    if (status == 0) con::close_console();
  }
};

}  // namespace

int main() {
  if (!output_is_terminal()) return write_plain();
  TerminalSession session;
  if (session.status != 0) return session.status;
  viewer_main();
  return 0;
}
