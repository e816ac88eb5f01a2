#include "bench/session.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/terminal.h"
#include "tests/support/vtpty.h"

namespace bench {
namespace {

constexpr int kQuietMs = 100;           // an answer has ended when the output pauses this long
constexpr int kAnswerTimeoutMs = 5000;  // for one key
constexpr int kPasteTimeoutMs = 120000;
constexpr int kSignalWaitMs = 2000;  // after SIGINT, before the reader is taken to hang and killed
constexpr int kStallKeys = 1000;     // keys sent at most to fill a terminal that is not read
constexpr int kStallQuietMs = 200;   // a key unanswered this long: the reader is blocked writing
constexpr std::size_t kRawKeptBytes = 65536;  // the longest answer kept as written

std::vector<std::string> child_env(const std::string& home) {
  // LINES and COLUMNS would override the window size; the pagers' own settings files and
  // variables would change what they do, so each starts from a clean home and none of them.
  return {kTermEnv,         "LINES",         "COLUMNS",      "TERMINFO",
          "TERMINFO_DIRS",  "HOME=" + home,  "LESS",         "LESSOPEN",
          "LESSCLOSE",      "LESSKEY",       "LESSKEYIN",    "LESSKEY_CONTENT",
          "LESSHISTFILE=-", "MOST_SWITCHES", "MOST_INITFILE"};
}

std::uint64_t cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; the fields after it are plain numbers.
  const std::size_t close = s.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("cannot read /proc/PID/stat");
  std::istringstream in(s.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string w; in >> w;) fields.push_back(w);
  // Fields 14 and 15 of the file (utime, stime) are 12th and 13th after the name.
  if (fields.size() < 13) throw std::runtime_error("short /proc/PID/stat");
  return std::stoull(fields[11]) + std::stoull(fields[12]);
}

// The process's state letter in /proc/PID/stat: R running, S asleep in the kernel, ...
char proc_state(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::size_t close = s.rfind(')');
  if (close == std::string::npos || close + 2 >= s.size())
    throw std::runtime_error("cannot read /proc/PID/stat");
  return s[close + 2];
}

// The nanoseconds the process has spent on a CPU (the first field of /proc/PID/schedstat),
// exact where /proc/PID/stat counts 10 ms ticks; up to date while the process sleeps.
std::int64_t cpu_ns(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  std::int64_t ns = -1;
  if (!(f >> ns) || ns < 0) throw std::runtime_error("cannot read /proc/PID/schedstat");
  return ns;
}

// Spawns argv in `term`; returns the time just before. A fork copies the parent's page tables
// and write-protects its memory, so every page of heap this process holds is paid for in the
// child's start-up (about 0.2 ms a megabyte here); what earlier runs freed (the pagers' pastes
// alone leave megabytes) goes back to the system first.
std::int64_t spawn_lean(vt::PtyTerm& term, const std::vector<std::string>& argv,
                        const std::string& home) {
  malloc_trim(0);
  vt::SpawnOptions opts;
  opts.env = child_env(home);
  const std::int64_t t0 = vt::now_ns();
  term.spawn(argv, opts);
  return t0;
}

double proc_field(const std::string& file, const std::string& field) {
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " in " + file);
}

// Whether the process ends within timeout_ms, checked every millisecond; it is left unreaped
// for its terminal.
bool ends_within(pid_t pid, int timeout_ms) {
  const std::int64_t end = vt::now_ns() + std::int64_t{timeout_ms} * 1'000'000;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return true;
    if (vt::now_ns() >= end) return false;
    ::poll(nullptr, 0, 1);
  }
}

class Runner {
 public:
  Runner(const Program& p, const std::string& home) : p_(p), home_(home) {}

  Outcome run(int idle_ms, const std::vector<Key>& paste) {
    const std::int64_t t0 = start();
    out_.sample["start.ms"] = static_cast<double>(term_.last_byte_ns() - t0) / 1e6;
    out_.sample["start.bytes"] = static_cast<double>(term_.bytes_total());
    out_.raw["start.bytes"] = take();
    for (const Step& s : key_script()) {
      std::string bytes;
      int top = top_;
      for (Key k : s.keys()) {
        bytes += p_.key(k, application_);
        top = p_.step(top, k);
      }
      press(s.id.empty() ? "a key before the next" : s.id, s.id, bytes, top);
    }
    out_.application_keys = application_;
    idle(idle_ms);
    paste_keys(paste);
    memory();
    quit("quit", p_.quit_key);
    return std::move(out_);
  }

  Outcome kitty_exit() {
    term_.set_kitty_keyboard(true);
    start();
    take();
    const int flags = term_.kitty_flags();
    const std::string esc = kitty_esc(flags);
    out_.notes["quit_kitty.ms"] = "Esc sent as " + printable(esc) + " (kitty keyboard flags " +
                                  std::to_string(flags) + " at the first frame)";
    quit("quit_kitty", esc);
    if (term_.kitty_flags() != 0) {
      fail("Esc on a kitty-like terminal",
           "it left the keyboard flags at " + std::to_string(term_.kitty_flags()));
    }
    return std::move(out_);
  }

  // A program still there kSignalWaitMs after the signal counts as hung; the terminal kills it.
  Outcome sigint_exit(bool read_again) {
    const std::string id = read_again ? "sigint_read.ms" : "sigint_unread.ms";
    start();
    if (!stall()) {
      out_.notes[id] = "the terminal never filled: every key was answered";
      return std::move(out_);
    }
    const std::int64_t t0 = vt::now_ns();
    if (::kill(term_.pid(), SIGINT) != 0) throw std::runtime_error("cannot send SIGINT");
    const bool ended = read_again ? term_.wait_exit(kSignalWaitMs).has_value()
                                  : ends_within(term_.pid(), kSignalWaitMs);
    out_.sample[id] = ended ? static_cast<double>(vt::now_ns() - t0) / 1e6 : INFINITY;
    if (!ended)
      out_.notes[id] = "still running " + std::to_string(kSignalWaitMs) + " ms after SIGINT";
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& why) {
    throw RunFailure(what + ": " + why, screen_dump(term_));
  }

  // The cursor-key mode the program has set: DECCKM, CSI ? 1 h / l, alone or among other
  // private modes. The end of the previous output is kept so a sequence split between two
  // reads is still seen.
  void scan_modes(const std::string& chunk) {
    const std::string s = tail_ + chunk;
    for (std::size_t i = s.find("\x1b[?"); i != std::string::npos; i = s.find("\x1b[?", i + 1)) {
      std::size_t j = i + 3;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
      if (j >= s.size() || (s[j] != 'h' && s[j] != 'l')) continue;
      std::istringstream params(s.substr(i + 3, j - i - 3));
      for (std::string p; std::getline(params, p, ';');) {
        if (p == "1") application_ = s[j] == 'h';
      }
    }
    tail_ = s.size() > 16 ? s.substr(s.size() - 16) : s;
  }

  std::string take() {
    std::string raw = term_.take_output();
    scan_modes(raw);
    return raw;
  }

  std::string why(int top) const { return p_.check(term_, top); }

  // Output until the screen shows `top`, then until the output pauses: the answer.
  void settle(const std::string& what, int top, int timeout_ms) {
    if (!term_.pump_until([&] { return why(top).empty(); }, timeout_ms)) {
      fail(what,
           "the screen never showed line " + std::to_string(top) + " at the top: " + why(top));
    }
    term_.pump(kQuietMs, timeout_ms);
    if (std::string w = why(top); !w.empty())
      fail(what, "the screen changed after the answer: " + w);
  }

  // Spawns the program and waits for its first screen; returns the time of the spawn.
  std::int64_t start() {
    const std::int64_t t0 = spawn_lean(term_, p_.argv, home_);
    settle("start-up", 1, 10000);
    top_ = 1;
    return t0;
  }

  void press(const std::string& what, const std::string& id, const std::string& bytes, int top) {
    take();
    const std::uint64_t before = term_.bytes_total();
    const std::int64_t t0 = vt::now_ns();
    term_.send(bytes, kAnswerTimeoutMs);
    settle(what, top, kAnswerTimeoutMs);
    top_ = top;
    const std::string raw = take();
    if (id.empty()) return;
    const std::uint64_t n = term_.bytes_total() - before;
    out_.sample[id + ".bytes"] = static_cast<double>(n);
    // A key answered with nothing has no time to its last byte.
    out_.sample[id + ".ms"] = n > 0 ? static_cast<double>(term_.last_byte_ns() - t0) / 1e6 : NAN;
    out_.raw[id + ".bytes"] = raw;
  }

  void idle(int idle_ms) {
    const std::uint64_t before = cpu_ticks(term_.pid());
    const std::int64_t end = vt::now_ns() + std::int64_t{idle_ms} * 1'000'000;
    for (std::int64_t now = vt::now_ns(); now < end; now = vt::now_ns()) {
      const int left = static_cast<int>((end - now + 999'999) / 1'000'000);
      term_.pump(left, left);
    }
    out_.sample["idle.ticks"] = static_cast<double>(cpu_ticks(term_.pid()) - before);
    if (std::string w = why(top_); !w.empty())
      fail("idle", "the screen changed while waiting: " + w);
    take();
  }

  void paste_keys(const std::vector<Key>& keys) {
    std::string bytes;
    int top = top_;
    for (Key k : keys) {
      bytes += p_.key(k, application_);
      top = p_.step(top, k);
    }
    take();
    const std::uint64_t before = term_.bytes_total();
    const std::int64_t t0 = vt::now_ns();
    term_.send(bytes, kPasteTimeoutMs);
    settle("the paste", top, kPasteTimeoutMs);
    top_ = top;
    out_.sample["paste.ms"] = static_cast<double>(term_.last_byte_ns() - t0) / 1e6;
    out_.sample["paste.bytes"] = static_cast<double>(term_.bytes_total() - before);
    // A pager's paste answer runs to megabytes; kept, it would slow every fork after it.
    std::string raw = take();
    if (raw.size() <= kRawKeptBytes) out_.raw["paste.bytes"] = std::move(raw);
  }

  void memory() {
    const std::string proc = "/proc/" + std::to_string(term_.pid());
    out_.sample["hwm.kb"] = proc_field(proc + "/status", "VmHWM");
    out_.sample["dirty.kb"] = proc_field(proc + "/smaps_rollup", "Private_Dirty");
  }

  void quit(const std::string& id, const std::string& key) {
    take();
    const std::uint64_t before = term_.bytes_total();
    const std::int64_t t0 = vt::now_ns();
    term_.send(key, kAnswerTimeoutMs);
    const std::optional<int> status = term_.wait_exit(kAnswerTimeoutMs);
    const std::int64_t t1 = vt::now_ns();
    if (!status)
      fail("quit", "still running " + std::to_string(kAnswerTimeoutMs) + " ms after the key");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      fail("quit", "ended with wait status " + std::to_string(*status));
    }
    if (std::string w = p_.check_exit(term_); !w.empty()) fail("quit", w);
    out_.sample[id + ".ms"] = static_cast<double>(t1 - t0) / 1e6;
    out_.sample[id + ".bytes"] = static_cast<double>(term_.bytes_total() - before);
    out_.raw[id + ".bytes"] = take();
  }

  // Fills the terminal without reading it: PgDn and Home by turns, each written once the one
  // before was answered (the reader's count of bytes written grew), until one is not answered:
  // the reader is then blocked writing to a terminal that takes no more. False if every key of
  // kStallKeys was answered.
  bool stall() {
    take();
    const std::string io = "/proc/" + std::to_string(term_.pid()) + "/io";
    for (int i = 0; i < kStallKeys; ++i) {
      const double before = proc_field(io, "wchar");
      const std::string key = p_.key(i % 2 == 0 ? Key::kPgDn : Key::kHome, application_);
      // A terminal that takes no more keys either has a reader that stopped reading them.
      if (::write(term_.master_fd(), key.data(), key.size()) != static_cast<ssize_t>(key.size()))
        return true;
      const std::int64_t end = vt::now_ns() + std::int64_t{kStallQuietMs} * 1'000'000;
      while (proc_field(io, "wchar") == before) {
        if (vt::now_ns() >= end) return true;
        ::poll(nullptr, 0, 1);
      }
    }
    return false;
  }

  const Program& p_;
  const std::string& home_;
  vt::PtyTerm term_{kScreenRows, kScreenCols};
  int top_ = 1;
  bool application_ = false;
  std::string tail_;
  Outcome out_;
};

}  // namespace

struct Paced::State {
  State(const Program& program, const std::string& home_dir, bool app)
      : p(program), home(home_dir), application(app) {}

  const Program& p;
  const std::string& home;
  bool application;
  vt::PtyTerm term{kScreenRows, kScreenCols};
  int top = 1;

  [[noreturn]] void fail(const std::string& what, const std::string& why) {
    throw RunFailure(p.name + " " + what + ": " + why, screen_dump(term));
  }

  // Output until the answer is in, then until the program sleeps again and its output is all
  // read; then its screen must show `top`. The answer is in when `size` bytes have come since
  // `before`, a count that costs nothing to keep between reads where looking at the screen
  // would delay the next read; without a size, when the screen shows `top`.
  void answered(const std::string& what, std::uint64_t before, std::optional<std::size_t> size) {
    auto in = [&] {
      if (size) return term.bytes_total() - before >= *size;
      return p.check(term, top).empty();
    };
    if (!term.pump_until(in, kAnswerTimeoutMs)) {
      fail(what, size ? "its answer never came"
                      : "the screen never showed line " + std::to_string(top) +
                            " at the top: " + p.check(term, top));
    }
    const std::int64_t end = vt::now_ns() + std::int64_t{kAnswerTimeoutMs} * 1'000'000;
    for (;;) {
      int unread = 0;
      if (::ioctl(term.master_fd(), FIONREAD, &unread) == 0 && unread > 0) {
        term.pump(1, kAnswerTimeoutMs);
      } else if (proc_state(term.pid()) == 'S') {
        break;
      }
      if (vt::now_ns() >= end) fail(what, "it never went back to waiting for a key");
    }
    if (size && term.bytes_total() - before != *size)
      fail(what, "its answer is not " + std::to_string(*size) + " bytes");
    if (std::string why = p.check(term, top); !why.empty()) fail(what, why);
  }
};

Paced::Paced(const Program& p, const std::string& home, bool application)
    : s_(std::make_unique<State>(p, home, application)) {}

Paced::~Paced() = default;

double Paced::start_us(std::optional<std::size_t> size) {
  const std::int64_t t0 = spawn_lean(s_->term, s_->p.argv, s_->home);
  // A limit program for keys shows nothing; it has started once it has the terminal raw.
  if (s_->p.answer_size > 0) {
    const std::int64_t end = vt::now_ns() + std::int64_t{kAnswerTimeoutMs} * 1'000'000;
    while ((s_->term.slave_termios().c_lflag & ICANON) != 0) {
      if (vt::now_ns() >= end) s_->fail("start-up", "it never set the terminal raw");
      ::poll(nullptr, 0, 1);
    }
  }
  s_->top = 1;
  s_->answered("start-up", 0, s_->p.answer_size > 0 ? std::optional<std::size_t>(0) : size);
  s_->term.take_output();
  return static_cast<double>(s_->term.last_byte_ns() - t0) / 1e3;
}

Paced::Answer Paced::press(Key k, std::optional<std::size_t> size) {
  State& s = *s_;
  const std::uint64_t before = s.term.bytes_total();
  const std::int64_t cpu0 = cpu_ns(s.term.pid());
  const std::int64_t t0 = vt::now_ns();
  s.term.send(s.p.key(k, s.application), kAnswerTimeoutMs);
  s.top = s.p.step(s.top, k);
  s.answered(std::string(key_name(k)), before, s.p.answer_size > 0 ? s.p.answer_size : size);
  const std::int64_t cpu1 = cpu_ns(s.term.pid());
  s.term.take_output();
  return {static_cast<double>(s.term.last_byte_ns() - t0) / 1e3,
          static_cast<double>(cpu1 - cpu0) / 1e3,
          static_cast<std::size_t>(s.term.bytes_total() - before)};
}

const std::vector<Step>& key_script() {
  static const std::vector<Step> steps = {
      {"down1", Key::kDown},  // the first one-row move: sets up whatever a scroll needs
      {"", Key::kDown},       // a few more so the next two find everything in place
      {"", Key::kUp},
      {"", Key::kDown},
      {"down", Key::kDown},
      {"up", Key::kUp},
      {"pgdn", Key::kPgDn},
      {"pgup", Key::kPgUp},
      {"end", Key::kEnd},
      {"home", Key::kHome},
      {"noop", Key::kUp},  // at the first line: nothing to do
      // Keys held down over a slow link come several to a read: one frame moves the rows
      // by as many as came.
      {"down2", Key::kDown, 2},
      {"down3", Key::kDown, 3},
      {"", Key::kHome},  // back to the first line, where the paste starts
  };
  return steps;
}

Outcome run_script(const Program& p, const std::string& home, int idle_ms,
                   const std::vector<Key>& paste) {
  return Runner(p, home).run(idle_ms, paste);
}

Outcome run_kitty_exit(const Program& p, const std::string& home) {
  return Runner(p, home).kitty_exit();
}

Outcome run_sigint_exit(const Program& p, const std::string& home, bool read_again) {
  return Runner(p, home).sigint_exit(read_again);
}

}  // namespace bench
