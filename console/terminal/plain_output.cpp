// Standard output that is not a terminal: the guide goes there as plain text.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/backend.h"

namespace con {

bool output_is_console() {
  return isatty(STDOUT_FILENO) != 0;
}

bool write_output(const char* text) {
  const std::size_t len = std::strlen(text);
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = write(STDOUT_FILENO, text + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Left non-blocking by whoever shares it: a slow reader (| less) still gets it all.
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) {
      // A reader that stops early (| head) ends us by SIGPIPE, as it does cat; this is a real
      // failure such as a full disk, and must not pass for success.
      std::fprintf(stderr, "tumbledoc: cannot write the guide: %s\n", std::strerror(errno));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace con
