#include "console/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#undef lines
#undef columns

namespace con {
namespace {

int g_wake[2] = {-1, -1};  // self-pipe: a handler writes a byte so poll() wakes at once
volatile sig_atomic_t g_pending[NSIG];

constexpr int kHandled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

extern "C" void on_signal(int sig) {
  const int saved = errno;
  g_pending[sig] = 1;
  if (g_wake[1] >= 0) {
    char b = 0;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
  }
  errno = saved;
}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or poll returns so the signal is acted on
  for (int s : kHandled) sigaction(s, &sa, nullptr);
}

}  // namespace

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Tty::open(std::string& error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error =
        "tumbledoc: TERM is not set, so the terminal's type is unknown; set it to your "
        "terminal's name (for example TERM=xterm-256color) and start again";
    return false;
  }
  int err = 0;
  // setupterm() reports through err instead of printing when given a place for it.
  if (setupterm(term, out_fd_, &err) != 0) {
    error = err == -1 ? "tumbledoc: no terminfo database was found; install ncurses-base"
                      : std::string("tumbledoc: the terminal type '") + term +
                            "' is not in the terminfo database; set TERM to your terminal's name "
                            "(for example TERM=xterm-256color), or install its entry "
                            "(Debian: ncurses-term)";
    return false;
  }
  char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1) || tigetflag("hc") > 0 ||
      tigetflag("gn") > 0) {
    error = std::string("tumbledoc: the terminal type '") + term +
            "' cannot move the cursor, which a full-screen reader needs; run it in a terminal "
            "such as xterm, or set TERM to the terminal's real name";
    return false;
  }
  in_fd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in_fd_ < 0 || !isatty(in_fd_) || tcgetattr(in_fd_, &saved_) != 0) {
    error =
        "tumbledoc: there is no terminal to read keys from (/dev/tty cannot be opened); "
        "run it from a terminal";
    return false;
  }
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("tumbledoc: cannot set up: ") + std::strerror(errno);
    return false;
  }
  return true;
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
  raw_ = tcsetattr(in_fd_, TCSADRAIN, &t) == 0;
}

void Tty::leave() {
  if (!raw_) return;
  // Keys typed ahead that were never read (the rest of a paste) would land in the shell.
  tcsetattr(in_fd_, TCSAFLUSH, &saved_);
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
  pollfd p{in_fd_, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r <= 0) return 0;
  if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
  ssize_t n = ::read(in_fd_, buf, cap);
  if (n > 0) return n;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return -1;  // end of file or EIO: the terminal is gone
}

void Tty::sleep(int timeout_ms) {
  pollfd p[2] = {{in_fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  poll(p, 2, timeout_ms);
  char drain[64];
  while (::read(g_wake[0], drain, sizeof drain) > 0) {
  }
}

bool Tty::write_all(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(out_fd_, s.data() + done, s.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (g_pending[SIGINT] || g_pending[SIGQUIT] || g_pending[SIGTERM] || g_pending[SIGHUP]) {
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

int Tty::take_signal() {
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    if (g_pending[s]) {
      g_pending[s] = 0;
      return s;
    }
  }
  return 0;
}

}  // namespace con
