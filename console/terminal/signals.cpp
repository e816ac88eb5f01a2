#include "console/terminal/signals.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace con::signals {
namespace {

// The signals acted on in the program's own time: the endings, then stop, continue, resize.
constexpr int kRecorded[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
// The ones that would end the process at once: the crashes, and those whose default is to
// end it. Each restores the terminal's modes first.
constexpr int kFatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGPIPE, SIGALRM,
                          SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending[NSIG];  // also kept here in case the pipe is ever full
volatile sig_atomic_t g_any = 0;        // something was recorded: the pipe is worth a read

struct Crash {
  volatile sig_atomic_t in_fd = -1, out_fd = -1, has_out_modes = 0, bytes_len = 0;
  termios in_modes{}, out_modes{};
  char bytes[96] = {};
};
Crash g_crash;

extern "C" void on_recorded(int sig) {
  const int saved = errno;
  g_pending[sig] = 1;
  g_any = 1;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_pipe[1] >= 0) [[maybe_unused]]
    ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

extern "C" void on_interrupt_only(int) {}

// Async-signal-safe calls only: the terminal's modes back, then the default action.
extern "C" void on_fatal(int sig) {
  if (g_crash.bytes_len > 0 && g_crash.out_fd >= 0) {
    [[maybe_unused]] ssize_t n =
        ::write(g_crash.out_fd, g_crash.bytes, static_cast<std::size_t>(g_crash.bytes_len));
  }
  if (g_crash.in_fd >= 0) tcsetattr(g_crash.in_fd, TCSANOW, &g_crash.in_modes);
  if (g_crash.has_out_modes && g_crash.out_fd >= 0)
    tcsetattr(g_crash.out_fd, TCSANOW, &g_crash.out_modes);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  // Delivered when the handler returns (a fault runs again and meets the default).
  raise(sig);
}

// Returns the disposition it replaced.
struct sigaction set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write or poll returns so the signal is acted on
  sigaction(sig, &sa, &old);
  return old;
}

}  // namespace

bool install(std::string& error) {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("tumbledoc: cannot set up: ") + std::strerror(errno);
    return false;
  }
  for (int s : kRecorded) set_handler(s, on_recorded);
  for (int s : kFatal) {
    // A signal the shell set to ignore stays ignored (nohup, a pipeline's SIGPIPE).
    const struct sigaction old = set_handler(s, on_fatal);
    if (old.sa_handler == SIG_IGN) sigaction(s, &old, nullptr);
  }
  return true;
}

void alarm_interrupts() {
  set_handler(SIGALRM, on_interrupt_only);
}

void uninstall() {
  for (int s : kRecorded) set_handler(s, SIG_DFL);
  for (int s : kFatal) {
    const struct sigaction old = set_handler(s, SIG_DFL);
    if (old.sa_handler == SIG_IGN) sigaction(s, &old, nullptr);
  }
  clear_crash_modes();
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int wake_fd() {
  return g_pipe[0];
}

std::size_t take(int* out, std::size_t cap) {
  if (!g_any) return 0;  // the usual case, a key, costs no system call
  g_any = 0;
  std::size_t n = 0;
  unsigned char buf[64];
  for (;;) {
    const ssize_t got = g_pipe[0] >= 0 ? ::read(g_pipe[0], buf, sizeof buf) : -1;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const int sig = buf[i];
      if (sig <= 0 || sig >= NSIG || !g_pending[sig]) continue;
      if (n < cap) out[n++] = sig;
    }
  }
  // A signal whose byte did not fit the pipe still counts, after the others.
  for (int s : kRecorded) {
    if (g_pending[s] && std::find(out, out + n, s) == out + n && n < cap) out[n++] = s;
  }
  for (std::size_t i = 0; i < n; ++i) g_pending[out[i]] = 0;
  return n;
}

int ending_pending() {
  for (int s : kEnding) {
    if (g_pending[s]) return s;
  }
  return 0;
}

void set_crash_modes(int in_fd, const termios& in_modes, int out_fd, const termios* out_modes) {
  g_crash.in_fd = -1;
  g_crash.in_modes = in_modes;
  g_crash.has_out_modes = 0;
  if (out_modes != nullptr) {
    g_crash.out_modes = *out_modes;
    g_crash.has_out_modes = 1;
  }
  g_crash.out_fd = out_fd;
  g_crash.in_fd = in_fd;
}

void set_crash_bytes(std::string_view bytes, bool out_never_blocks) {
  g_crash.bytes_len = 0;
  if (!out_never_blocks || bytes.size() > sizeof g_crash.bytes) return;
  std::memcpy(g_crash.bytes, bytes.data(), bytes.size());
  g_crash.bytes_len = static_cast<sig_atomic_t>(bytes.size());
}

void clear_crash_modes() {
  g_crash.in_fd = -1;
  g_crash.out_fd = -1;
  g_crash.has_out_modes = 0;
  g_crash.bytes_len = 0;
}

void stop() {
  set_handler(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  set_handler(SIGTSTP, on_recorded);
}

void die_of(int sig) {
  if (sig == SIGQUIT) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a quit key is not a crash worth a core file
  }
  set_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace con::signals
