// tumbledoc: the Tamsel's Tone Tumble V2.2 guide, in a full-screen reader.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/session.h"
#include "document/document.h"
#include "viewer/viewer.h"

namespace {

// Output that is not a terminal gets the guide as plain text, the way pagers behave, so it
// can be piped, searched and saved.
int write_plain() {
  for (int r = 1; r <= doc_last_shown; ++r) {
    const char* row = doc_row(r);
    std::size_t len = std::strlen(row), done = 0;
    while (done < len) {
      ssize_t n = write(STDOUT_FILENO, row + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // Left non-blocking by whoever shares it: a slow reader (| less) still gets it all.
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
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
  if (!isatty(STDOUT_FILENO)) return write_plain();
  TerminalSession session;
  if (session.status != 0) return session.status;
  viewer_main();
  return 0;
}
