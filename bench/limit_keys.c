/* The least a full-screen program can do for a key: read it and answer with one write of a
 * fixed answer. The benchmark times the reader's answer to Down against this, the answer here
 * being the reader's own. Linked statically, like the start-up limit.
 *
 * Usage: limit_keys ANSWER    (the answer's bytes, as one argument)
 * Each read is taken for one key (a terminal sends a key in one write); it runs until the
 * terminal goes away. */
#include <string.h>

#include "bench/limit_tty.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct termios saved;
  const int fd = open_raw_terminal(&saved);
  if (fd < 0) return 1;
  const size_t n = strlen(argv[1]);
  char keys[64];
  while (read(fd, keys, sizeof keys) > 0) {
    if (write(fd, argv[1], n) != (ssize_t)n) return 1;
  }
  return 0;
}
