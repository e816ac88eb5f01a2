// Runs a program with its standard output on the master side of a pseudo-terminal of its own,
// and copies what reaches the other side to our standard output: a screen that arrives there
// was written to the master it was given. The other side takes bytes raw, as a program
// reading a terminal it set up would. Ends as the program ends.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: through_master PROGRAM [ARG...]\n");
    return 2;
  }
  // The size of the terminal we write to, where the screen is shown in the end.
  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  int master = -1, other = -1;
  if (openpty(&master, &other, nullptr, nullptr, &size) != 0) return 2;
  termios t{};
  tcgetattr(other, &t);
  cfmakeraw(&t);
  tcsetattr(other, TCSANOW, &t);
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    dup2(master, STDOUT_FILENO);
    close(master);
    close(other);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  // Our copy of the master stays open: the pair is not hung up when the program ends, so what
  // it wrote last is still there to be read.
  int status = 0;
  char buf[4096];
  // Copies what has come; false once nothing more is there.
  auto copy = [&](int timeout_ms) {
    pollfd p{other, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t n = read(other, buf, sizeof buf);
    return n > 0 && write(STDOUT_FILENO, buf, static_cast<size_t>(n)) == n;
  };
  for (;;) {
    copy(20);
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  while (copy(100)) {
  }  // what the program wrote last
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
