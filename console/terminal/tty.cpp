#include "console/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "console/terminal/signals.h"

#if __has_include(<linux/serial.h>)
#include <linux/serial.h>
#endif

namespace con {
namespace {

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

// Output goes out as the reader wrote it: the renderer moves down with a linefeed, which
// ONLCR would turn into a carriage return too.
termios raw_output(termios t) {
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return t;
}

// The speeds termios names, and the rates they stand for.
struct Speed {
  speed_t code;
  long baud;
};
constexpr Speed kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
#ifdef B57600
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
#endif
#ifdef B460800
    {B460800, 460800}, {B921600, 921600},
#endif
};

long baud_of(speed_t code) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

int data_bits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// Serial ports answer the serial driver's own request; pseudo-terminals and the console don't.
bool is_serial_port(int fd) {
#ifdef TIOCGSERIAL
  serial_struct info{};
  return ioctl(fd, TIOCGSERIAL, &info) == 0;
#else
  (void)fd;
  return false;
#endif
}

Line describe_line(int fd, const termios& modes, bool input) {
  Line line;
  line.serial = is_serial_port(fd);
  if (line.serial) line.chars_per_second = chars_per_second(modes, input);
  return line;
}

}  // namespace

long chars_per_second(const termios& t, bool input) {
  speed_t code = input ? cfgetispeed(&t) : cfgetospeed(&t);
  if (code == B0) code = cfgetospeed(&t);  // an input speed of 0 means "as the output's"
  const long baud = baud_of(code);
  const int parity = (t.c_cflag & PARENB) != 0 ? 1 : 0;
  const int stop = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return baud / (1 + data_bits(t.c_cflag) + parity + stop);
}

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Tty::~Tty() {
  if (own_out_ && out_fd_ != in_fd_) ::close(out_fd_);
  if (in_fd_ >= 0) ::close(in_fd_);
}

bool Tty::open(std::string& error) {
  // Our own description of the terminal, so reading and writing without waiting changes
  // nothing for the programs that share standard input and output with us.
  in_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in_fd_ < 0 && (errno == EMFILE || errno == ENFILE)) {
    error = std::string("tumbledoc: cannot open the terminal (/dev/tty): ") + std::strerror(errno) +
            "; raise the limit of open files (ulimit -n) and start again";
    return false;
  }
  if (in_fd_ < 0 || !isatty(in_fd_) || get_modes(in_fd_, saved_) != 0) {
    error =
        "tumbledoc: there is no terminal to read keys from (/dev/tty cannot be opened); "
        "run it from a terminal";
    return false;
  }
  return open_output(error);
}

// Standard output shares its open file description with the shell, so its O_NONBLOCK is the
// shell's (and a parent may have left it set). The screen goes instead through a description
// of our own, never blocking, as libuv does for its ttys: the one the keys come through when
// standard output is the same terminal, else one opened on standard output's terminal by
// name. The shared one is used only when that cannot be opened.
bool Tty::open_output(std::string& error) {
  // The master side of a pseudo-terminal: opening its name again (/dev/ptmx) would make a new
  // pseudo-terminal, which nobody reads, and its modes are the other side's, not ours to set.
  if (int unit = 0; ioctl(STDOUT_FILENO, TIOCGPTN, &unit) == 0) return use_standard_output(error);
  const pid_t session = getsid(0);
  if (session > 0 && tcgetsid(STDOUT_FILENO) == session) {
    out_fd_ = in_fd_;
    own_out_ = true;
    return true;
  }
  // Another terminal than the keyboard's, with modes of its own.
  out_apart_ = true;
  struct stat want {};
  char path[PATH_MAX];
  if (fstat(STDOUT_FILENO, &want) == 0 && ttyname_r(STDOUT_FILENO, path, sizeof path) == 0) {
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct stat got {};
    if (fd >= 0 && fstat(fd, &got) == 0 && got.st_rdev == want.st_rdev) {
      out_fd_ = fd;
      own_out_ = true;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (!own_out_ && !use_standard_output(error)) return false;
  if (get_modes(out_fd_, out_saved_) != 0) out_apart_ = false;
  return true;
}

// The screen through standard output's own description, shared with the shell.
bool Tty::use_standard_output(std::string& error) {
  out_fd_ = STDOUT_FILENO;
  out_blocking_ = (fcntl(out_fd_, F_GETFL) & O_NONBLOCK) == 0;
  // A blocking write is cut short by a timer, so no write can hold the reader for long; a
  // crash writes its resets under the same timer.
  return signals::bound_blocking_writes(error);
}

bool Tty::enter(std::string& error) {
  termios t = saved_;
  // Keys one byte at a time with no echo; Ctrl-C, Ctrl-\ and Ctrl-Z still reach us as
  // signals. Flow control is off so Ctrl-S cannot freeze the screen.
  t.c_iflag &=
      ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK | PARMRK);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t = raw_output(t);
  signals::set_crash_modes(in_fd_, saved_, out_fd_, out_apart_ ? &out_saved_ : nullptr);
  // Output is written with OPOST already applied, so a change now cannot alter what the shell
  // wrote before us, and waiting for a stalled terminal to drain (TCSADRAIN) could hang.
  if (set_modes(in_fd_, t) != 0 ||
      (out_apart_ && set_modes(out_fd_, raw_output(out_saved_)) != 0)) {
    error = std::string("tumbledoc: the terminal refused its modes: ") + std::strerror(errno);
    set_modes(in_fd_, saved_);
    signals::clear_crash_modes();
    return false;
  }
  raw_ = true;
  // The speed may have been changed (stty) while the reader was stopped.
  keys_line_ = describe_line(in_fd_, t, true);
  screen_line_ = out_fd_ == in_fd_ ? describe_line(in_fd_, t, false)
                 : out_apart_      ? describe_line(out_fd_, out_saved_, false)
                                   : Line{};
  return true;
}

void Tty::leave() {
  if (!raw_) return;
  set_modes(in_fd_, saved_);
  if (out_apart_) set_modes(out_fd_, out_saved_);
  // Keys typed ahead that were never read (the rest of a paste) would land in the shell.
  while (tcflush(in_fd_, TCIFLUSH) != 0 && errno == EINTR) {
  }
  signals::clear_crash_modes();
  raw_ = false;
}

bool Tty::size(int& lines, int& cols) const {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) return false;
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
  if (out_blocking_) signals::arm_write_bound(signals::kBlockingWriteMs);
  const ssize_t w = ::write(out_fd_, data, n);
  const int saved = errno;
  if (out_blocking_) signals::arm_write_bound(0);
  if (w > 0) return w;
  if (w < 0 && (saved == EINTR || saved == EAGAIN)) return 0;
  return -1;
}

long Tty::output_queued() const {
  int queued = 0;
  if (ioctl(out_fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return queued;
}

void Tty::drop_output() {
  while (tcflush(out_fd_, TCOFLUSH) != 0 && errno == EINTR) {
  }
}

bool Tty::in_foreground() const {
  const pid_t front = tcgetpgrp(in_fd_);
  return front < 0 || front == getpgrp();
}

Tty::Woken Tty::wait(bool want_output, int timeout_ms) {
  pollfd p[3] = {{signals::wake_fd(), POLLIN, 0}, {in_fd_, POLLIN, 0}, {out_fd_, POLLOUT, 0}};
  const int r = poll(p, want_output ? 3 : 2, timeout_ms);
  Woken w;
  if (r <= 0) {
    w.signal = r < 0 && errno == EINTR;
    return w;
  }
  w.signal = (p[0].revents & POLLIN) != 0;
  w.input = (p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  w.output = want_output && (p[2].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
  return w;
}

}  // namespace con
