/* The terminal as both limit programs take it: opened once and set raw, as a full-screen program
 * needs it before its first byte. Returns the descriptor, or -1; `saved` gets the modes found. */
#ifndef BENCH_LIMIT_TTY_H_
#define BENCH_LIMIT_TTY_H_

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static inline int open_raw_terminal(struct termios* saved) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios raw;
  if (tcgetattr(fd, saved) != 0) return -1;
  raw = *saved;
  cfmakeraw(&raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return -1;
  return fd;
}

#endif
