#include "console/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace con {
namespace {

int g_wake[2] = {-1, -1};  // self-pipe: a handler writes a byte so poll() wakes at once
volatile sig_atomic_t g_pending[NSIG];

extern "C" void on_signal(int sig) {
  const int saved = errno;
  g_pending[sig] = 1;
  if (g_wake[1] >= 0) {
    char b = 0;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
  }
  errno = saved;
}

extern "C" void on_alarm(int) {}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or poll returns so the signal is acted on
  for (int s : kHandledSignals) sigaction(s, &sa, nullptr);
}

// tcsetattr and tcgetattr are interrupted by signals like any other call; a lost mode change
// would leave the reader cooked or the shell raw.
int set_modes(int fd, const termios& t) {
  int r;
  do r = tcsetattr(fd, TCSANOW, &t);
  while (r != 0 && errno == EINTR);
  return r;
}

int get_modes(int fd, termios& t) {
  int r;
  do r = tcgetattr(fd, &t);
  while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Tty::~Tty() {
  if (own_out_) ::close(out_fd_);
  if (in_fd_ >= 0) ::close(in_fd_);
}

bool Tty::open(std::string& error) {
  // Our own description of the terminal, so reading without waiting changes nothing for the
  // programs that share standard input with us.
  in_fd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in_fd_ < 0 || !isatty(in_fd_) || get_modes(in_fd_, saved_) != 0) {
    error =
        "tumbledoc: there is no terminal to read keys from (/dev/tty cannot be opened); "
        "run it from a terminal";
    return false;
  }
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("tumbledoc: cannot set up: ") + std::strerror(errno);
    return false;
  }
  open_output();
  return true;
}

// Standard output shares its open file description with the shell, so its O_NONBLOCK is the
// shell's (and a parent may have left it set). The screen goes instead through a description
// of our own, opened on the same terminal and never blocking, as libuv does for its ttys; the
// shared one is used only when the terminal cannot be opened again by name.
void Tty::open_output() {
  struct stat want {};
  char path[PATH_MAX];
  if (fstat(STDOUT_FILENO, &want) == 0 && ttyname_r(STDOUT_FILENO, path, sizeof path) == 0) {
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct stat got {};
    if (fd >= 0 && fstat(fd, &got) == 0 && got.st_rdev == want.st_rdev) {
      out_fd_ = fd;
      own_out_ = true;
      return;
    }
    if (fd >= 0) ::close(fd);
  }
  out_fd_ = STDOUT_FILENO;
  out_blocking_ = (fcntl(out_fd_, F_GETFL) & O_NONBLOCK) == 0;
  if (out_blocking_) {
    // A blocking write is cut short by this timer, so no write can hold the reader for long.
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
  }
}

void Tty::enter() {
  termios t = saved_;
  // Keys one byte at a time with no echo; Ctrl-C, Ctrl-\ and Ctrl-Z still reach us as
  // signals. Flow control is off so Ctrl-S cannot freeze the screen, and output goes out
  // unchanged so a linefeed is only a linefeed.
  t.c_iflag &=
      ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK | PARMRK);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  install_handlers();
  // Output is written with OPOST already applied, so a change now cannot alter what the shell
  // wrote before us, and waiting for a stalled terminal to drain (TCSADRAIN) could hang.
  raw_ = set_modes(in_fd_, t) == 0;
}

void Tty::leave() {
  if (!raw_) return;
  set_modes(in_fd_, saved_);
  // Keys typed ahead that were never read (the rest of a paste) would land in the shell.
  while (tcflush(in_fd_, TCIFLUSH) != 0 && errno == EINTR) {
  }
  raw_ = false;
}

bool Tty::size(int& lines, int& cols) const {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_row == 0 || ws.ws_col == 0) return false;
  lines = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

long Tty::read_some(unsigned char* buf, std::size_t cap) {
  const ssize_t n = ::read(in_fd_, buf, cap);
  if (n > 0) return n;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return -1;  // end of file or EIO: the terminal is gone
}

long Tty::write_some(const char* data, std::size_t n) {
  if (n == 0) return 0;
  if (out_blocking_) {
    itimerval t{};
    t.it_value.tv_usec = 50 * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
  }
  const ssize_t w = ::write(out_fd_, data, n);
  const int saved = errno;
  if (out_blocking_) {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  if (w > 0) {
    written_ += static_cast<std::uint64_t>(w);
    return w;
  }
  if (w < 0 && (saved == EINTR || saved == EAGAIN)) return 0;
  return -1;
}

Tty::Woken Tty::wait(bool want_output, int timeout_ms) {
  pollfd p[3] = {{g_wake[0], POLLIN, 0}, {in_fd_, POLLIN, 0}, {out_fd_, POLLOUT, 0}};
  const int r = poll(p, want_output ? 3 : 2, timeout_ms);
  Woken w;
  if (r <= 0) {
    w.signal = r < 0 && errno == EINTR;
    return w;
  }
  if (p[0].revents & POLLIN) {
    w.signal = true;
    char drain[64];
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
  }
  w.input = (p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  w.output = want_output && (p[2].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
  return w;
}

void Tty::wait_signal(int timeout_ms) {
  pollfd p{g_wake[0], POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0) {
    char drain[64];
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
  }
}

int Tty::take_signal() {
  for (int s : kHandledSignals) {
    if (g_pending[s]) {
      g_pending[s] = 0;
      return s;
    }
  }
  return 0;
}

bool Tty::ending_pending() const {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (g_pending[kHandledSignals[i]]) return true;
  }
  return false;
}

void Tty::forget(int sig) {
  g_pending[sig] = 0;
}

}  // namespace con
