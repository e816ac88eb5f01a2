#include "tests/support/vtpty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace vt {

namespace {

// Reads errno at the moment of the throw. Callers that fail without a system call having failed
// set errno first, as slave_termios() does with EBADF.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "vtpty: " + what);
}

// Owns a descriptor while spawn() sets things up, so an exception leaks nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes what it held before taking the new descriptor. release() leaves -1 behind, so the
  // destructor then has nothing to close.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The -1 left behind is what the rest of the class reads as "no such descriptor": step() leaves it
// out of the poll set and a second close does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// poll(2) takes milliseconds; round up so a wait never ends just before its deadline.
int ms_until(std::int64_t deadline_ns) {
  std::int64_t left = deadline_ns - now_ns();
  // Zero means the deadline has passed, and the loops around step() take it as their timeout.
  if (left <= 0) return 0;
  // With 1,500,000 ns left this gives 2 ms, and with 1 ns left 1 ms.
  return static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, INT_MAX));
}

// A negative timeout counts as 0. The product is taken in 64 bits, since 5000 ms is already
// 5,000,000,000 ns, too much for a 32-bit int.
std::int64_t deadline_after(int ms) {
  return now_ns() + std::int64_t{std::max(ms, 0)} * 1'000'000;
}

// Puts six bits in each trailing byte and the rest in the lead byte: U+00E9 becomes 0xC0 | 3 and
// 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width character with this value in chars[0].
constexpr std::uint32_t kWideTail = 0xFFFFFFFFu;

// Gives the palette number, -1 for the terminal's default colour and -2 for a direct RGB colour,
// so neither can be mistaken for a palette entry.
int palette_index(const VTermColor& c) {
  // The default colours come as RGB with a flag on top, so the flag is checked first.
  if (c.type & VTERM_COLOR_DEFAULT_MASK) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

std::string env_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// A change "NAME=value" replaces the variable and a bare "NAME" removes it:
// {"TERM=xterm-256color", "LINES"} sets TERM and drops LINES. The old entry is erased first in
// both cases, so no duplicate name is left for the child to find.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = env_name(change);
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// Looked up before fork(), as execvp() does, so the child only has to call execve().
std::string resolve_program(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  // The child's own PATH decides, after the changes to its environment, not the one this process
  // has.
  for (const std::string& e : env)
    if (e.starts_with("PATH=")) path = e.substr(5);
  std::size_t start = 0;
  // The <= lets an empty last entry be tried too: "/bin:" gives "/bin" and then the empty string,
  // which stands for the current directory.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Set by hand, because the last access() may have failed for another reason, or have been for a
  // different directory than the one that matters.
  errno = ENOENT;
  throw_errno("cannot find " + name + " in PATH");
}

// What the child reports through the exec pipe when it fails before or in execve().
struct ChildFailure {
  // An index into kStageNames.
  int stage;
  int error;
};
// The order has to match the numbers child_main() passes to child_fail(): 0 setsid, 1 TIOCSCTTY, 2
// dup, 3 execve. spawn() words stage 3 differently.
const char* const kStageNames[] = {"setsid", "TIOCSCTTY", "dup", "execve"};

// Filled in before fork(), so the child need not allocate memory. The pointers lead into spawn()'s
// locals, which the child has in its own copy of the address space. A negative `in` or `out` means
// the pty slave is used there.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int slave, in, out, report;
  int max_fd;
};

[[noreturn]] void child_fail(int report, int stage) {
  // errno is saved first, as write() may change it. _exit() then leaves without running the exit
  // handlers or flushing the stdio buffers copied from the parent.
  ChildFailure f{stage, errno};
  [[maybe_unused]] ssize_t r = ::write(report, &f, sizeof f);
  ::_exit(127);
}

// Runs between fork() and execve(): async-signal-safe calls only, as the parent may have threads.
[[noreturn]] void child_main(const ChildPlan& p) {
  // Handlers are reset by execve() anyway, but ignored signals and the mask are inherited.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Move everything off 0..2 first, in case the parent had one of those closed and a pty or pipe
  // landed there.
  int report = ::fcntl(p.report, F_DUPFD_CLOEXEC, 3);
  // Without the report pipe there is no way to tell the parent more than the exit status.
  if (report < 0) ::_exit(127);
  int slave = ::fcntl(p.slave, F_DUPFD_CLOEXEC, 3);
  int in = p.in < 0 ? slave : ::fcntl(p.in, F_DUPFD_CLOEXEC, 3);
  int out = p.out < 0 ? slave : ::fcntl(p.out, F_DUPFD_CLOEXEC, 3);
  if (slave < 0 || in < 0 || out < 0) child_fail(report, 2);

  // A new session has no controlling terminal, which TIOCSCTTY needs. It also makes the child the
  // leader of a process group with its own pid, the group the destructor kills by -pid_.
  if (::setsid() < 0) child_fail(report, 0);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) child_fail(report, 1);
  // dup2() clears close-on-exec on its target, so 0, 1 and 2 survive the exec while the copies
  // above them do not. Standard error goes to the pty even when stdout is a pipe.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(slave, 2) < 0) child_fail(report, 2);

  // Everything from 3 up goes but the report pipe, which closes itself on a successful exec.
  if (report > 3) {
    // Two ranges leave a gap at the report pipe: with report 7, first 3..6 and then 8 and up. With
    // report 3 the first range would be empty, hence the check above. Where the system call fails,
    // the descriptors are closed one at a time.
    if (::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u) < 0)
      for (int fd = 3; fd < report; ++fd) ::close(fd);
  }
  if (::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u) < 0)
    for (int fd = report + 1; fd < p.max_fd; ++fd) ::close(fd);

  ::execve(p.path, p.argv, p.envp);
  // Reached only when execve() fails, as it does not return otherwise.
  child_fail(report, 3);
}

// The processes of session `sid`, from /proc: after the state come the parent, the process
// group and the session.
std::vector<pid_t> session_members(pid_t sid) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    if (rest >> state >> ppid >> pgrp >> session && session == sid && state != "Z")
      found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

// Ends everything the child started: its session holds them all, whatever process groups a
// shell with job control moved them to, and outlives the child while any of them runs (so
// its id, the child's pid, is not reused meanwhile). A few rounds catch a member that forked
// while the last was being killed.
void kill_session(pid_t sid) {
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<pid_t> left = session_members(sid);
    if (left.empty()) return;
    for (pid_t p : left) ::kill(p, SIGKILL);
  }
}

// A pidfd becomes readable when the process ends, so step() can wait for the exit and for output
// in the same poll.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;  // old kernel: wait_exit() then checks on the child every few milliseconds
}

// In milliseconds. Without a pidfd the child's exit does not wake the poll, so step() shortens its
// wait to this and tries to reap each round.
constexpr int kPollSliceWithoutPidfd = 10;

}  // namespace

std::int64_t now_ns() {
  // The monotonic clock, so that setting the wall clock cannot shorten or stretch a deadline.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// libvterm's C callbacks, let into PtyTerm's state.
struct VtermHooks {
  // Answers to the child's queries (DA, DSR/CPR, ...) go back as if the terminal typed them.
  static void output(const char* s, size_t len, void* user) {
    // Called from inside vterm_input_write(), so the answer is only queued here; step() writes it
    // once the pty accepts input. With answers off it is dropped and the terminal stays silent.
    auto* t = static_cast<PtyTerm*>(user);
    if (t->answers_) t->to_child_.append(s, len);
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtyTerm*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
    // Also selects which of the two kitty flag stacks is in use.
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = val->boolean != 0;
    return 1;
  }
  static constexpr VTermScreenCallbacks kScreen = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = settermprop,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

PtyTerm::PtyTerm(int rows, int cols) : rows_(rows), cols_(cols) {
  if (rows <= 0 || cols <= 0) throw std::invalid_argument("vtpty: terminal size must be positive");
  vt_ = vterm_new(rows, cols);
  if (!vt_) throw std::runtime_error("vtpty: vterm_new failed");
  // libvterm 0.1 starts in an 8-bit mode, not UTF-8.
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer for its callbacks, so the object has to stay at the same address.
  vterm_output_set_callback(vt_, &VtermHooks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // Set before the reset, so that the properties the reset announces, such as a visible cursor,
  // reach settermprop().
  vterm_screen_set_callbacks(screen_, &VtermHooks::kScreen, this);
  vterm_screen_reset(screen_, 1);
}

PtyTerm::~PtyTerm() {
  if (pid_ > 0 && !status_) {
    // Not yet reaped, so neither the pid nor the process group id can have been reused.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  // What the child left running: a program under a shell that ignores its hangup, or a job
  // of its own.
  if (pid_ > 0) kill_session(pid_);
  close_fd(pidfd_);
  close_fd(pipe_);
  close_fd(master_);
  vterm_free(vt_);
}

// Returns once the program is really executing, or throws with the child's own error. The members
// are set only at the end, so after an exception the object still counts as not spawned and the
// local Fd objects close what was opened.
void PtyTerm::spawn(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  // pid_ stays set after the child has been reaped, so one object runs one child.
  if (pid_ != -1) throw std::logic_error("vtpty: spawn() called twice");
  if (argv.empty()) throw std::invalid_argument("vtpty: spawn() needs a program");

  std::vector<std::string> env = child_environment(opts.env);
  const std::string path = resolve_program(argv[0], env);
  std::vector<char*> argp, envp;
  // execve() wants non-const pointers but does not write through them. They point into argv and
  // env, neither of which may change from here on.
  for (const std::string& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK keeps
  // step() from hanging in a read or write.
  Fd master(::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (master.get() < 0) throw_errno("cannot open /dev/ptmx");
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) throw_errno("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) throw_errno("ptsname_r");
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) throw_errno(std::string("cannot open ") + name);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // Done before the fork, so the child's first question about its size already gets the right
  // answer.
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) throw_errno("TIOCSWINSZ");

  Fd devnull;
  if (opts.stdin_devnull) {
    devnull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devnull.get() < 0) throw_errno("cannot open /dev/null");
  }
  Fd pipe_rd, pipe_wr;
  if (opts.stdout_pipe) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) < 0) throw_errno("pipe2");
    pipe_rd.reset(p[0]);
    pipe_wr.reset(p[1]);
    // Only the reading end: the two ends have separate status flags, so the child still gets an
    // ordinary blocking stdout.
    if (::fcntl(pipe_rd.get(), F_SETFL, O_NONBLOCK) < 0) throw_errno("fcntl");
  }
  Fd report_rd, report_wr;
  {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) < 0) throw_errno("pipe2");
    report_rd.reset(p[0]);
    report_wr.reset(p[1]);
  }

  rlimit nofile{};
  // Bounds the one-by-one closing in the child; this value stands when the limit is unknown or
  // infinite.
  int max_fd = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(std::min<rlim_t>(nofile.rlim_cur, INT_MAX));
  const ChildPlan plan{path.c_str(),  argp.data(),   envp.data(),     slave.get(),
                       devnull.get(), pipe_wr.get(), report_wr.get(), max_fd};

  pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) child_main(plan);

  // The parent's copies must go. While it held the slave, the master would not report the end of
  // the terminal; with the pipe's writing end open, pipe_output() would see no end of file; and
  // with report_wr open, the read below would block for good after a successful exec.
  slave.reset();
  devnull.reset();
  pipe_wr.reset();
  report_wr.reset();
  ChildFailure failure{};
  ssize_t got;
  // Blocks until the child reports a failure or a successful exec closes the pipe, which reads as
  // 0 bytes.
  while ((got = ::read(report_rd.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // The child's error number replaces the parent's, so the exception tells why the child failed.
    // The child is reaped first, as waitpid() could overwrite errno.
    errno = failure.error;
    if (failure.stage == 3) throw_errno("cannot execute " + path);
    throw_errno(std::string("child setup failed in ") + kStageNames[failure.stage]);
  }

  pid_ = pid;
  master_ = master.release();
  pipe_ = pipe_rd.release();
  pidfd_ = open_pidfd(pid);
}

// One round of poll and whatever it found ready. Returns the bytes read from the terminal only, so
// 0 can mean a timeout, a signal, pipe data, written input or the child's exit; callers check
// their own condition and loop.
std::size_t PtyTerm::step(int timeout_ms) {
  pollfd fds[3];
  nfds_t n = 0;
  int at_master = -1, at_pipe = -1, at_child = -1;
  if (master_ >= 0 && !master_eof_) {
    at_master = static_cast<int>(n);
    // POLLOUT is asked for only with input queued. A pty that can take input is ready at once, and
    // the waiting loops would spin.
    fds[n++] = {master_, static_cast<short>(POLLIN | (to_child_.empty() ? 0 : POLLOUT)), 0};
  }
  if (pipe_ >= 0) {
    at_pipe = static_cast<int>(n);
    fds[n++] = {pipe_, POLLIN, 0};
  }
  if (pidfd_ >= 0) {
    at_child = static_cast<int>(n);
    fds[n++] = {pidfd_, POLLIN, 0};
  } else if (pid_ > 0 && !status_) {
    timeout_ms = std::min(timeout_ms, kPollSliceWithoutPidfd);
  }

  int ready = ::poll(fds, n, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    throw_errno("poll");
  }

  std::size_t got = 0;
  char buf[65536];
  if (at_master >= 0 && (fds[at_master].revents & POLLOUT)) {
    ssize_t w = ::write(master_, to_child_.data(), to_child_.size());
    if (w > 0) {
      // The pty may take only part of the input; the rest stays queued for the next round.
      to_child_.erase(0, static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EIO) {
      to_child_.clear();
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      throw_errno("write to the pty");
    }
  }
  // A hangup is handled by reading too, so output still buffered is taken before the read that
  // reports the end.
  if (at_master >= 0 && (fds[at_master].revents & (POLLIN | POLLHUP | POLLERR))) {
    ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
      last_byte_ns_ = now_ns();
      got = static_cast<std::size_t>(r);
      bytes_total_ += got;
      // The same bytes go two ways: raw for take_output(), and through feed() to the screen.
      output_.append(buf, got);
      feed(buf, got);
    } else if (r == 0 || errno == EIO) {
      // Linux reports EIO on the master once every holder of the slave has closed it.
      master_eof_ = true;
      to_child_.clear();
    } else if (errno != EAGAIN && errno != EINTR) {
      throw_errno("read from the pty");
    }
  }
  if (at_pipe >= 0 && (fds[at_pipe].revents & (POLLIN | POLLHUP | POLLERR))) {
    ssize_t r = ::read(pipe_, buf, sizeof buf);
    if (r > 0) {
      piped_.append(buf, static_cast<std::size_t>(r));
    } else if (r == 0) {
      // End of file: the -1 this leaves in pipe_ ends the loop in pipe_output().
      close_fd(pipe_);
    } else if (errno != EAGAIN && errno != EINTR) {
      throw_errno("read from the stdout pipe");
    }
  }
  if ((at_child >= 0 && (fds[at_child].revents & POLLIN)) || (pidfd_ < 0 && pid_ > 0)) try_reap();
  return got;
}

// Into the emulator; with the kitty keyboard on, each of its mode sequences is acted on where it
// ends, so an answer goes back in its place among the emulator's own (before the answer to a
// DA1 that follows it, as a kitty-like terminal sends them).
void PtyTerm::feed(const char* data, std::size_t n) {
  if (!kitty_on_) {
    vterm_input_write(vt_, data, n);
    return;
  }
  // The first byte not yet given to the emulator. The scan state lives in members instead, because
  // a sequence may be split between two reads.
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\x1b') {
      // An ESC starts the scan afresh from any state. For "\x1b[>1u" it then goes through 2 at '['
      // and 3 at '>', collects "1", and acts at 'u'.
      kitty_scan_ = 1;
    } else if (kitty_scan_ == 1) {
      kitty_scan_ = c == '[' ? 2 : 0;
    } else if (kitty_scan_ == 2) {
      kitty_scan_ = c == '?' || c == '=' || c == '>' || c == '<' ? 3 : 0;
      kitty_kind_ = c;
      kitty_params_.clear();
    } else if (kitty_scan_ == 3) {
      if ((c >= '0' && c <= '9') || c == ';') {
        // Digits past 32 characters are dropped, so endless parameters cannot grow the string.
        if (kitty_params_.size() < 32) kitty_params_ += c;
        continue;
      }
      kitty_scan_ = 0;
      // Another final byte, as in "\x1b[?25l", means the sequence is the emulator's business
      // alone.
      if (c != 'u') continue;
      // The emulator catches up first, so a switch to the alternate screen earlier in the same
      // data has already set alt_screen_ when the flag stack is chosen.
      vterm_input_write(vt_, data + from, i + 1 - from);
      from = i + 1;
      kitty_sequence(kitty_kind_, kitty_params_);
    }
  }
  vterm_input_write(vt_, data + from, n - from);
}

void PtyTerm::kitty_sequence(char kind, const std::string& params) {
  std::vector<int> p;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = params.find(';', at);
    const std::string one = params.substr(at, end == std::string::npos ? end : end - at);
    p.push_back(one.empty()
                    ? -1
                    : static_cast<int>(std::min(std::strtol(one.c_str(), nullptr, 10), 1L << 20)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  auto arg = [&](std::size_t i, int dflt) { return i < p.size() && p[i] >= 0 ? p[i] : dflt; };
  std::vector<int>& stack = kitty_stack_[alt_screen_ ? 1 : 0];
  const int flags = kitty_flags();
  switch (kind) {
    case '?':
      to_child_ += "\x1b[?" + std::to_string(flags) + "u";
      break;
    case '=': {
      if (!kitty_pops_) break;
      const int f = arg(0, 0), how = arg(1, 1);
      const int now = how == 2 ? flags | f : how == 3 ? flags & ~f : f;
      if (stack.empty()) {
        stack.push_back(now);
      } else {
        stack.back() = now;
      }
      break;
    }
    case '>':
      // kitty's stack is bounded; when it is full the oldest entry goes.
      if (stack.size() >= 64) stack.erase(stack.begin());
      stack.push_back(arg(0, 0));
      break;
    case '<':
      if (!kitty_pops_) break;
      stack.resize(stack.size() - std::min<std::size_t>(stack.size(), arg(0, 1)));
      break;
  }
}

int PtyTerm::kitty_flags() const {
  const std::vector<int>& stack = kitty_stack_[alt_screen_ ? 1 : 0];
  return stack.empty() ? 0 : stack.back();
}

// Does not block: waitpid() gives 0 while the child runs and status_ stays empty. Once status_ is
// set the pid is not waited for or signalled again, as the system may reuse it.
void PtyTerm::try_reap() {
  if (pid_ <= 0 || status_) return;
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &st, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == pid_) {
    status_ = st;
    // The pidfd of an ended process stays readable, so leaving it in the poll set would make each
    // later step() return at once.
    close_fd(pidfd_);
  } else if (r < 0) {
    throw std::logic_error(
        "vtpty: the child was reaped elsewhere (is SIGCHLD ignored in this process?)");
  }
}

void PtyTerm::drain_now() {
  for (;;) {
    const std::size_t piped = piped_.size();
    const int pipe = pipe_;
    // step() counts terminal bytes only, so pipe data and the pipe's closing are compared
    // separately. The loop ends at the first round that moves none of them.
    if (step(0) == 0 && piped_.size() == piped && pipe_ == pipe) break;
  }
}

// Returns when the pty has accepted the bytes, which is not yet when the child has read them;
// wait_input_taken() waits for that. Output is read meanwhile, so a child blocked on writing can
// get round to its input. After the terminal's end the bytes are silently dropped.
void PtyTerm::send(std::string_view bytes, int timeout_ms) {
  if (master_ < 0) throw std::logic_error("vtpty: send() without a terminal");
  if (master_eof_) return;
  to_child_.append(bytes);
  const std::int64_t deadline = deadline_after(timeout_ms);
  while (!to_child_.empty() && !master_eof_) {
    int wait = ms_until(deadline);
    if (wait == 0) {
      // The rest is discarded, so a later call does not deliver stale keys.
      to_child_.clear();
      throw std::runtime_error("vtpty: the child did not take the input within the timeout");
    }
    step(wait);
  }
}

// Reads until the terminal has been silent for quiet_ms, or timeout_ms is over. With quiet_ms 50
// and output at 0, 30 and 60 ms it ends at about 110 ms.
std::size_t PtyTerm::pump(int quiet_ms, int timeout_ms) {
  const std::int64_t deadline = deadline_after(timeout_ms);
  std::int64_t quiet_end = deadline_after(quiet_ms);
  std::size_t total = 0;
  while (master_ >= 0 && !master_eof_) {
    int wait = std::min(ms_until(deadline), ms_until(quiet_end));
    if (wait == 0) break;
    std::size_t got = step(wait);
    if (got > 0) {
      total += got;
      quiet_end = deadline_after(quiet_ms);
    }
  }
  return total;
}

bool PtyTerm::pump_until(const std::function<bool()>& pred, int timeout_ms) {
  const std::int64_t deadline = deadline_after(timeout_ms);
  if (pred()) return true;
  while (master_ >= 0 && !master_eof_) {
    int wait = ms_until(deadline);
    if (wait == 0) break;
    // The predicate is tested again only after terminal output. A change it sees elsewhere, such
    // as pipe data, counts at the next output or in the last test below.
    if (step(wait) > 0 && pred()) return true;
  }
  return pred();
}

// An unwritten cell gives a space and the right half of a wide character gives nothing, so a row's
// text can have fewer characters than columns, and more bytes. Combining marks follow their base
// character.
void PtyTerm::append_text(int row, int col, std::string& out) const {
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  if (c.chars[0] == kWideTail) return;
  if (c.chars[0] == 0) {
    out += ' ';
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
    append_utf8(c.chars[i], out);
}

std::string PtyTerm::row_text(int row) const {
  if (row < 0 || row >= rows_) throw std::out_of_range("vtpty: row outside the screen");
  std::string out;
  out.reserve(static_cast<std::size_t>(cols_));
  for (int col = 0; col < cols_; ++col) append_text(row, col, out);
  return out;
}

std::string PtyTerm::screen_text() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_ + 1));
  for (int row = 0; row < rows_; ++row) {
    if (row > 0) out += '\n';
    for (int col = 0; col < cols_; ++col) append_text(row, col, out);
  }
  return out;
}

Cell PtyTerm::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
    throw std::out_of_range("vtpty: cell outside the screen");
  Cell out;
  // Empty for the right half of a wide character, while its colours below come from the left half.
  append_text(row, col, out.text);
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  // libvterm leaves the right half of a wide character with whatever pen was there before.
  if (c.chars[0] == kWideTail && col > 0)
    vterm_screen_get_cell(screen_, VTermPos{row, col - 1}, &c);
  out.fg = palette_index(c.fg);
  out.bg = palette_index(c.bg);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
  return out;
}

int PtyTerm::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row;
}

int PtyTerm::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col;
}

void PtyTerm::resize(int rows, int cols) {
  if (rows <= 0 || cols <= 0) throw std::invalid_argument("vtpty: terminal size must be positive");
  // The emulator first: whatever the child redraws after SIGWINCH is meant for the new size.
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  // Before spawn() there is no pty to tell; spawn() then takes the size from rows_ and cols_.
  if (master_ >= 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (::ioctl(master_, TIOCSWINSZ, &ws) < 0) throw_errno("TIOCSWINSZ");
  }
}

// Gives the raw wait status, or nothing if the child is still running at the deadline. Reading
// goes on while it waits, because a child blocked on a full pty could not exit.
std::optional<int> PtyTerm::wait_exit(int timeout_ms) {
  if (pid_ <= 0) throw std::logic_error("vtpty: wait_exit() before spawn()");
  const std::int64_t deadline = deadline_after(timeout_ms);
  try_reap();
  while (!status_) {
    int wait = ms_until(deadline);
    if (wait == 0) break;
    step(wait);
  }
  // What the child wrote just before it ended may still be in the pty or the pipe, so it is read
  // before the caller looks at the screen.
  if (status_) drain_now();
  return status_;
}

termios PtyTerm::slave_termios() const {
  termios t{};
  // On Linux the master's TCGETS reports the slave side's settings.
  if (master_ < 0) {
    errno = EBADF;
    throw_errno("slave_termios() without a terminal");
  }
  if (::tcgetattr(master_, &t) < 0) throw_errno("tcgetattr");
  return t;
}

std::size_t PtyTerm::unread_input() const {
  char name[128];
  if (master_ < 0) {
    errno = EBADF;
    throw_errno("unread_input() without a terminal");
  }
  if (::ptsname_r(master_, name, sizeof name) != 0) throw_errno("ptsname_r");
  // Opened afresh, since the parent gave up its own slave descriptor in spawn(), and closed again
  // on return.
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (slave.get() < 0) throw_errno(std::string("cannot open ") + name);
  // Bytes written to the master reach the queue through the pty's buffer a moment later; a poll
  // of the slave pushes them in first, so the count includes everything sent so far.
  pollfd p{slave.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) throw_errno("poll");
  int n = 0;
  if (::ioctl(slave.get(), TIOCINQ, &n) < 0) throw_errno("TIOCINQ");
  return static_cast<std::size_t>(n);
}

bool PtyTerm::wait_input_taken(int timeout_ms) {
  const std::int64_t deadline = deadline_after(timeout_ms);
  for (;;) {
    // Both places have to be empty: the queue in this object and the terminal's input queue in the
    // kernel.
    if (to_child_.empty() && unread_input() == 0) return true;
    const int wait = ms_until(deadline);
    if (wait == 0) return false;
    // The child's reading wakes none of the polled descriptors, so the queue is looked at again
    // every millisecond or so.
    step(std::min(wait, 1));
  }
}

// Hangs up the terminal under the child. The child itself is left to wait_exit() or the
// destructor, and send() throws from here on.
void PtyTerm::close_master() {
  close_fd(master_);
  master_eof_ = true;
  to_child_.clear();
}

// Hands over the raw bytes since the last call and starts again from nothing; the emulated screen
// is not affected.
std::string PtyTerm::take_output() {
  return std::exchange(output_, std::string());
}

// Waits for end of file, which comes when the last holder of the writing end closes it. At the
// deadline it returns what has arrived, and later data is kept for the next call.
std::string PtyTerm::pipe_output(int timeout_ms) {
  const std::int64_t deadline = deadline_after(timeout_ms);
  while (pipe_ >= 0) {
    int wait = ms_until(deadline);
    if (wait == 0) break;
    step(wait);
  }
  return std::exchange(piped_, std::string());
}

}  // namespace vt
