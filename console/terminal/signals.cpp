#include "console/terminal/signals.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
timer_t g_write_timer{};
volatile sig_atomic_t g_has_write_timer = 0;
// The write timer's signal: one no other part of the program uses.
int write_timer_signal() {
  return SIGRTMIN;
}
volatile sig_atomic_t g_pending[NSIG];  // also kept here in case the pipe is ever full
volatile sig_atomic_t g_any = 0;        // something was recorded: the pipe is worth a read

struct Crash {
  volatile sig_atomic_t in_fd = -1, out_fd = -1, has_out_modes = 0, bytes_len = 0;
  volatile sig_atomic_t out_blocks = 0;  // the write goes under the write timer
  termios in_modes{}, out_modes{};
  // As long as the entry's resets make them: the handler reads them only while bytes_len says
  // they are whole, and it never returns into the code that changes them.
  const char* volatile bytes = nullptr;
};
std::string g_crash_storage;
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
    if (g_crash.out_blocks) arm_write_bound(kBlockingWriteMs);
    [[maybe_unused]] ssize_t n =
        ::write(g_crash.out_fd, g_crash.bytes, static_cast<std::size_t>(g_crash.bytes_len));
    if (g_crash.out_blocks) arm_write_bound(0);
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

// A signal the parent set to ignore stays ignored (nohup, a pipeline's SIGPIPE, SIGINT for a
// job started with &): the disposition found is put back.
void handle_unless_ignored(int sig, void (*handler)(int)) {
  const struct sigaction old = set_handler(sig, handler);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

// Only tells the reader to look at its terminal again: by default nothing happens, so an
// ignored one is taken all the same.
constexpr bool only_informs(int sig) {
  return sig == SIGCONT || sig == SIGWINCH;
}

}  // namespace

bool install(std::string& error) {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("tumbledoc: cannot set up: ") + std::strerror(errno);
    return false;
  }
  for (int s : kRecorded) {
    if (only_informs(s)) {
      set_handler(s, on_recorded);
    } else {
      handle_unless_ignored(s, on_recorded);
    }
  }
  for (int s : kFatal) handle_unless_ignored(s, on_fatal);
  return true;
}

bool bound_blocking_writes(std::string& error) {
  if (g_has_write_timer) return true;
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = write_timer_signal();
  set_handler(ev.sigev_signo, on_interrupt_only);
  if (timer_create(CLOCK_MONOTONIC, &ev, &g_write_timer) != 0) {
    error = std::string("tumbledoc: cannot set up: ") + std::strerror(errno);
    set_handler(ev.sigev_signo, SIG_DFL);
    return false;
  }
  g_has_write_timer = 1;
  return true;
}

void arm_write_bound(int ms) {
  if (!g_has_write_timer) return;
  itimerspec t{};
  t.it_value.tv_sec = ms / 1000;
  t.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
  timer_settime(g_write_timer, 0, &t, nullptr);
}

void uninstall() {
  for (int s : kRecorded) handle_unless_ignored(s, SIG_DFL);
  for (int s : kFatal) handle_unless_ignored(s, SIG_DFL);
  clear_crash_modes();
  if (g_has_write_timer) {
    g_has_write_timer = 0;
    timer_delete(g_write_timer);
    set_handler(write_timer_signal(), SIG_DFL);
  }
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int wake_fd() {
  return g_pipe[0];
}

namespace {

void note(Drained& d, int sig) {
  if (is_ending(sig) && d.ending == 0) d.ending = sig;
  if (sig == SIGTSTP || sig == SIGCONT) d.stop_or_continue = sig;
  if (sig == SIGCONT) d.continued = true;
  if (sig == SIGWINCH) d.resized = true;
}

}  // namespace

void Drained::after(const Drained& later) {
  if (ending == 0) ending = later.ending;
  if (later.stop_or_continue != 0) stop_or_continue = later.stop_or_continue;
  continued = continued || later.continued;
  resized = resized || later.resized;
}

Drained drain() {
  Drained d;
  if (!g_any) return d;  // the usual case, a key, costs no system call
  // With the recorded signals held back, the pipe and the marks are read as one: no mark is
  // cleared for a signal whose byte this drain did not see, and the reads come to an end
  // however fast the signals come.
  sigset_t recorded, old;
  sigemptyset(&recorded);
  for (int s : kRecorded) sigaddset(&recorded, s);
  sigprocmask(SIG_BLOCK, &recorded, &old);
  g_any = 0;
  bool seen[NSIG] = {};
  unsigned char buf[256];
  for (;;) {
    const ssize_t got = g_pipe[0] >= 0 ? ::read(g_pipe[0], buf, sizeof buf) : -1;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const int sig = buf[i];
      // Only a byte its mark confirms was written by the handler.
      if (sig <= 0 || sig >= NSIG || !g_pending[sig]) continue;
      note(d, sig);
      seen[sig] = true;
    }
  }
  // A signal whose byte did not fit the pipe still counts, after the others.
  for (int s : kRecorded) {
    if (g_pending[s] && !seen[s]) note(d, s);
    g_pending[s] = 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return d;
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
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!out_never_blocks && !g_has_write_timer) return;
  g_crash.out_blocks = out_never_blocks ? 0 : 1;
  g_crash_storage.assign(bytes);
  g_crash.bytes = g_crash_storage.data();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_crash.bytes_len = static_cast<sig_atomic_t>(bytes.size());
}

void clear_crash_modes() {
  g_crash.in_fd = -1;
  g_crash.out_fd = -1;
  g_crash.has_out_modes = 0;
  g_crash.bytes_len = 0;
}

void stop(int sig) {
  const struct sigaction old = set_handler(sig, SIG_DFL);
  raise(sig);
  sigaction(sig, &old, nullptr);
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
