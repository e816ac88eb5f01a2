/* The least a full-screen program can do before its first frame is on the screen: open the
 * terminal, take it raw and write the frame in one write. The benchmark times the reader's
 * start-up against this, with the frame the reader itself wrote. Linked statically, so no
 * dynamic loader or library start-up is in its time.
 *
 * Usage: limit_start FRAME    (the frame's bytes, as one argument)
 * It then waits for a key (or the end of the terminal) and puts the terminal's modes back. */
#include <string.h>

#include "bench/limit_tty.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct termios saved;
  const int fd = open_raw_terminal(&saved);
  if (fd < 0) return 1;
  const size_t n = strlen(argv[1]);
  if (write(fd, argv[1], n) != (ssize_t)n) return 1;
  char key;
  if (read(fd, &key, 1) < 0) return 1;
  tcsetattr(fd, TCSANOW, &saved);
  return 0;
}
