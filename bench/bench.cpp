// tumbledoc_bench: the reader against less and most, side by side, each in a pseudo-terminal
// this program drives itself and whose output it emulates with libvterm (80x25,
// TERM=xterm-256color). Runs are interleaved (reader, less, most, reader, ...) on the same text,
// the guide as the reader writes it to a pipe. Every answer is checked on the emulated screen
// before it counts, so a fast but wrong answer fails the run.
//
// Usage: tumbledoc_bench [--quick] [--json] [--runs N] [--raw] [--tumbledoc PATH]
// Exit status: 0 when every run was right and (outside --quick) every target met; 1 when a run
// went wrong (a wrong screen, a program that did not answer or exit); 2 on bad usage; 3 when
// the runs were right but the reader missed a target.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ideal.h"
#include "bench/keys.h"
#include "bench/programs.h"
#include "bench/reader.h"
#include "tests/support/vtpty.h"

namespace bench {
namespace {

constexpr int kPasteKeys = 10000;
constexpr int kQuietMs = 100;           // an answer has ended when the output pauses this long
constexpr int kAnswerTimeoutMs = 5000;  // for one key
constexpr int kPasteTimeoutMs = 120000;
constexpr int kSignalWaitMs = 2000;  // after SIGINT, before the reader is taken to hang and killed
constexpr int kStallKeys = 1000;     // keys sent at most to fill a terminal that is not read
constexpr int kStallQuietMs = 200;   // a key unanswered this long: the reader is blocked writing

struct Options {
  bool quick = false;
  bool json = false;
  bool raw = false;
  int runs = 7;
  int idle_ms = 10000;
  std::string tumbledoc = TUMBLEDOC_PATH;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tumbledoc_bench: " << why << "\n"
            << "usage: tumbledoc_bench [--quick] [--json] [--runs N] [--raw] [--tumbledoc PATH]\n"
            << "  --quick      one run of each, 1 s idle; checks the screens, asserts no target\n"
            << "  --json       JSON instead of the table\n"
            << "  --runs N     runs of each program (at least 5; default 7)\n"
            << "  --raw        also print the reader's raw answers from its first run\n"
            << "  --tumbledoc  the reader to measure (default: the one built beside this)\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  std::optional<int> runs;
  if (const char* bin = std::getenv("TUMBLEDOC_BIN"); bin != nullptr && *bin != '\0')
    o.tumbledoc = bin;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--quick") {
      o.quick = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--runs") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || n < 1 || n > 1000) usage("--runs takes a count");
      runs = static_cast<int>(n);
    } else if (a == "--tumbledoc") {
      o.tumbledoc = value();
    } else if (a == "--help" || a == "-h") {
      usage("measures tumbledoc against less and most");
    } else {
      usage("unknown option " + a);
    }
  }
  if (o.quick) {
    o.runs = runs.value_or(1);
    o.idle_ms = 1000;
  } else if (runs) {
    if (*runs < 5) usage("a full run needs at least 5 runs of each program (or --quick)");
    o.runs = *runs;
  }
  return o;
}

// ---- the run of one program ------------------------------------------------------------------

struct RunFailure : std::runtime_error {
  RunFailure(const std::string& what, std::string screen_text)
      : std::runtime_error(what), screen(std::move(screen_text)) {}
  std::string screen;
};

using Sample = std::map<std::string, double>;

struct Outcome {
  Sample sample;
  std::map<std::string, std::string> notes;  // by figure: how it was measured, or why not
  std::map<std::string, std::string> raw;    // answers as written, by figure
  bool application_keys = false;             // the cursor-key mode the keys were sent in
};

// The script every program goes through; the reader's ideal follows the same one.
struct Step {
  std::string id;  // figure id, empty for a step that only prepares the next
  Key key;
};
const std::vector<Step>& key_script() {
  static const std::vector<Step> steps = {
      {"down1", Key::kDown},  // the first one-row move: sets up whatever a scroll needs
      {"", Key::kDown},       // a few more so the next two find everything in place
      {"", Key::kUp},        {"", Key::kDown},     {"down", Key::kDown}, {"up", Key::kUp},
      {"pgdn", Key::kPgDn},  {"pgup", Key::kPgUp}, {"end", Key::kEnd},   {"home", Key::kHome},
      {"noop", Key::kUp},  // at the first line: nothing to do
  };
  return steps;
}

std::vector<std::string> child_env(const std::string& home) {
  // LINES and COLUMNS would override the window size; the pagers' own settings files and
  // variables would change what they do, so each starts from a clean home and none of them.
  return {"TERM=xterm-256color", "LINES",         "COLUMNS",      "TERMINFO",
          "TERMINFO_DIRS",       "HOME=" + home,  "LESS",         "LESSOPEN",
          "LESSCLOSE",           "LESSKEY",       "LESSKEYIN",    "LESSKEY_CONTENT",
          "LESSHISTFILE=-",      "MOST_SWITCHES", "MOST_INITFILE"};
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
  Runner(const Program& p, const std::string& home, const Options& o) : p_(p), home_(home), o_(o) {}

  Outcome run(const std::vector<Key>& paste) {
    const std::int64_t t0 = start();
    out_.sample["start.ms"] = static_cast<double>(term_.last_byte_ns() - t0) / 1e6;
    out_.sample["start.bytes"] = static_cast<double>(term_.bytes_total());
    out_.raw["start.bytes"] = take();
    for (const Step& s : key_script()) {
      const std::string bytes = p_.key(s.key, application_);
      press(s.id.empty() ? "a key before the next" : s.id, s.id, bytes, p_.step(top_, s.key));
    }
    out_.application_keys = application_;
    idle();
    paste_keys(paste);
    memory();
    quit("quit", p_.quit_key);
    return std::move(out_);
  }

  // Esc on a kitty-like terminal: it answers the reader's query for the keyboard flags, and Esc
  // goes as the flags the reader then set ask (CSI 27 u once it asked for unambiguous keys).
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

  // SIGINT while the terminal takes no output. With `read_again` the terminal reads at once
  // after the signal and the figure is the time to the exit; without, it never reads again and
  // the figure is the time until the process is gone. One that is still there after
  // kSignalWaitMs counts as hung and is killed.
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
    vt::SpawnOptions opts;
    opts.env = child_env(home_);
    const std::int64_t t0 = vt::now_ns();
    term_.spawn(p_.argv, opts);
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

  void idle() {
    const std::uint64_t before = cpu_ticks(term_.pid());
    const std::int64_t end = vt::now_ns() + std::int64_t{o_.idle_ms} * 1'000'000;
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
    take();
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
  const Options& o_;
  vt::PtyTerm term_{25, 80};
  int top_ = 1;
  bool application_ = false;
  std::string tail_;
  Outcome out_;
};

// ---- the paste ---------------------------------------------------------------------------------

// A fixed pseudo-random mix of the navigation keys, one-row moves the most. A key that one of
// the programs would hold at an end (or that would change nothing) is drawn again, so every key
// moves every program by its full amount and each program's final line follows from its own
// page size and last line alone.
std::vector<Key> paste_keys(const std::vector<Program>& programs) {
  static const Key kMix[] = {Key::kDown, Key::kDown, Key::kDown, Key::kDown, Key::kDown,
                             Key::kDown, Key::kUp,   Key::kUp,   Key::kUp,   Key::kUp,
                             Key::kUp,   Key::kUp,   Key::kPgDn, Key::kPgDn, Key::kPgDn,
                             Key::kPgUp, Key::kPgUp, Key::kPgUp, Key::kHome, Key::kEnd};
  std::mt19937 rng(20261218);
  std::vector<int> tops(programs.size(), 1);
  std::vector<Key> keys;
  while (keys.size() < static_cast<std::size_t>(kPasteKeys)) {
    const Key k = kMix[rng() % std::size(kMix)];
    bool full = true;
    for (std::size_t i = 0; i < programs.size(); ++i)
      full = full && programs[i].moves_fully(tops[i], k);
    if (!full) continue;
    for (std::size_t i = 0; i < programs.size(); ++i) tops[i] = programs[i].step(tops[i], k);
    keys.push_back(k);
  }
  return keys;
}

// ---- the ideal, replayed -----------------------------------------------------------------------

struct IdealFigures {
  std::map<std::string, std::string> bytes;  // by figure id
};

// The reader's ideal along the same script, each planned string replayed in the emulator
// (through a shell in raw mode that copies files to the terminal) and its screen checked with
// the same test the reader's answers get.
IdealFigures plan_ideal(const Lines& lines, const Program& reader, const std::vector<Key>& paste,
                        const std::string& dir) {
  Ideal ideal(lines);
  struct Planned {
    std::string id;
    std::string bytes;
    std::string setup;  // the pen the plan started from, not counted
    int top;            // 0 for the closing clear
  };
  std::vector<Planned> plan;
  plan.push_back({"start.bytes", ideal.start(), "", 1});
  for (const Step& s : key_script()) {
    std::string b = ideal.keys({s.key});
    plan.push_back(
        {s.id.empty() ? "" : s.id + ".bytes", std::move(b), ideal.free_setup(), ideal.top()});
  }
  std::string p = ideal.keys(paste);
  plan.push_back({"paste.bytes", std::move(p), ideal.free_setup(), ideal.top()});
  std::string q = ideal.quit();
  plan.push_back({"quit.bytes", std::move(q), ideal.free_setup(), 0});

  vt::PtyTerm term(25, 80);
  vt::SpawnOptions opts;
  opts.env = {"TERM=xterm-256color", "LINES", "COLUMNS"};
  term.spawn({"/bin/sh", "-c",
              "stty raw -echo && printf '\\033[m' && while IFS= read -r f; do cat \"$f\"; done"},
             opts);
  if (!term.pump_until([&] { return term.bytes_total() > 0; }, 5000)) {
    throw std::runtime_error("the replay shell did not start");
  }
  IdealFigures out;
  int n = 0;
  for (const Planned& step : plan) {
    const std::string file = dir + "/ideal-" + std::to_string(n++);
    std::ofstream(file, std::ios::binary) << step.setup << step.bytes;
    term.send(file + "\n");
    auto wrong = [&] {
      return step.top > 0 ? reader.check(term, step.top) : reader.check_exit(term);
    };
    term.pump_until([&] { return wrong().empty(); }, 3000);
    term.pump(30);
    if (std::string w = wrong(); !w.empty()) {
      throw std::runtime_error("the ideal bytes planned for " +
                               (step.id.empty() ? "a step" : step.id) +
                               " do not give the reader's screen: " + w + "\n" + screen_dump(term));
    }
    if (!step.id.empty()) out.bytes[step.id] = step.bytes;
  }
  return out;
}

// ---- figures and statistics --------------------------------------------------------------------

struct Stats {
  std::vector<double> samples;  // in run order; NaN where there was nothing to measure
  std::optional<double> median, min, max;
};

Stats stats_of(std::vector<double> samples) {
  Stats s;
  s.samples = samples;
  std::vector<double> v;
  for (double x : samples) {
    if (!std::isnan(x)) v.push_back(x);
  }
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

enum class Unit { kMs, kBytes, kTicks, kKb };

// The test of a target: on the reader's figures and those of the pager the targets are set
// against; nullopt when there is nothing to judge.
using Test = std::function<std::optional<bool>(const Stats& reader, const Stats& baseline)>;

struct Figure {
  std::string id;
  std::string label;
  Unit unit;
  // The limit for the reader's screen change, and how it is reached.
  std::optional<double> ideal = std::nullopt;
  std::string ideal_how = {};
  // The target the reader must meet: its text, and the test (none when there is no target).
  std::string target = {};
  Test meets = {};
  bool against_baseline = false;  // the target is the baseline pager's own figure
  std::string stand_in = {};      // shown for a program that has no such figure
};

const char* unit_name(Unit u) {
  switch (u) {
    case Unit::kMs:
      return "ms";
    case Unit::kBytes:
      return "bytes";
    case Unit::kTicks:
      return "ticks";
    case Unit::kKb:
      return "kB";
  }
  return "";
}

std::string number(double v, Unit u) {
  if (std::isinf(v)) return "hung";
  char buf[64];
  if (u == Unit::kMs) {
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f" : v < 100 ? "%.1f" : "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  }
  return buf;
}

std::vector<Figure> figures(const Lines& lines, const IdealFigures& ideal, const Program& baseline,
                            bool quick) {
  auto size_of = [&](const std::string& id) {
    return static_cast<double>(ideal.bytes.at(id).size());
  };
  // Byte figures are judged on the reader's worst run (bytes should not vary), times and memory
  // on the medians; in the quick mode no time is judged.
  auto worst = [](const Stats& s) { return s.max.value_or(NAN); };
  auto mid = [](const Stats& s) { return s.median.value_or(NAN); };
  auto at_most = [](double have, double limit) -> std::optional<bool> {
    if (std::isnan(have) || std::isnan(limit)) return std::nullopt;
    return have <= limit;
  };
  auto timed = [quick](Test f) -> Test {
    return [quick, f](const Stats& r, const Stats& b) -> std::optional<bool> {
      if (quick) return std::nullopt;
      return f(r, b);
    };
  };
  auto limit_of = [=](double limit) -> Test {
    return [=](const Stats& r, const Stats&) { return at_most(worst(r), limit); };
  };
  auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
  const std::string as_baseline = "<= " + baseline.name;
  // The script takes the reader's top line 1 -> 2 -> 3 -> 2 -> 3 -> 4 -> 3 -> 26 -> 3 -> 501 -> 1,
  // so the measured Down brings in line 26 at the bottom and the measured Up line 3 at the top.
  const double down_row = static_cast<double>(line_or_blank(lines, 4 + kReaderRows - 1).size());
  const double up_row = static_cast<double>(line_or_blank(lines, 3).size());
  const double full_frame = size_of("start.bytes");
  const double frame_limit = std::floor(full_frame * 1.05);
  std::vector<Figure> f;
  f.push_back(
      {"start.ms", "start-up: exec to first frame", Unit::kMs, std::nullopt, "", as_baseline,
       timed([=](const Stats& r, const Stats& b) { return at_most(mid(r), mid(b)); }), true});
  // From a terminal in an unknown state: reset the pen and clear (CSI m, CSI 2 J: the margins and
  // column 80 of the bars keep the default colours), then in the text colours each row of text as
  // EL from column 4 (black to the right edge) and its characters, runs of spaces skipped with
  // CUF, LF and CHA between rows; then the bars in their colours, the title as ECH 79 and its 39
  // characters after a CHA, the status bar's 79 characters, CR to park the cursor.
  f.push_back(
      {"start.bytes", "start-up: first-frame bytes", Unit::kBytes, full_frame,
       "CSI m, CSI 2 J; per text row EL + characters (space runs by CUF); title by ECH 79 + "
       "CHA + text, status bar written out",
       "<= " + n(frame_limit) + " (ideal + 5 %)", limit_of(frame_limit)});
  // DECSTBM 2;24 once (7 bytes; it homes the cursor), SU scrolls rows 2..24 up one (3), CUP 25;1
  // (5): the row it brings in (line 24) is empty, so nothing is written into it.
  f.push_back({"down1.bytes", "Down, first after start", Unit::kBytes, size_of("down1.bytes"),
               "DECSTBM 2;24 once (homes the cursor), then as Down (here the new row is empty)"});
  f.push_back({"down1.ms", "Down, first after start", Unit::kMs});
  // RI from row 25 to row 24 (2), LF at the region's bottom scrolls rows 2..24 up one and brings
  // in a row blank in the text colours (1), its margin rewritten as three spaces (3), the row's
  // characters, CUP 25;1 (5): 11 + the row's text.
  f.push_back({"down.bytes", "Down", Unit::kBytes, size_of("down.bytes"),
               "RI to row 24, LF scrolls rows 2..24 up, 3 margin spaces, the row's text, CUP 25;1",
               "<= " + n(down_row + 16) + " (row " + n(down_row) + " + 16)",
               limit_of(down_row + 16)});
  f.push_back({"down.ms", "Down", Unit::kMs});
  // CUP to row 2 where the row's first character goes (7 here: the line starts with 18 spaces),
  // RI at the region's top scrolls rows 2..24 down one (2), the row's characters, CUP 25;1 (5).
  f.push_back(
      {"up.bytes", "Up", Unit::kBytes, size_of("up.bytes"),
       "CUP to row 2 at the first character, RI scrolls rows 2..24 down, the text, CUP 25;1",
       "<= " + n(up_row + 16) + " (row " + n(up_row) + " + 16)", limit_of(up_row + 16)});
  f.push_back({"up.ms", "Up", Unit::kMs});
  const std::pair<const char*, const char*> pages[] = {
      {"pgdn", "PgDn"}, {"pgup", "PgUp"}, {"end", "End"}, {"home", "Home"}};
  for (const auto& [id, label] : pages) {
    // A move of 23 rows or more leaves no row in place, so the terminal's scroll buys nothing:
    // the limit is the difference of the two screens, row by row: in each row only the cells
    // that change (runs of unchanged cells skipped with CUF or rewritten when shorter), EL where
    // the old row is longer, LF and CHA between rows, CUP 25;1 at the end.
    f.push_back({std::string(id) + ".bytes", label, Unit::kBytes,
                 size_of(std::string(id) + ".bytes"),
                 "no row stays: per row only the changed cells (unchanged runs skipped by CUF), EL "
                 "where the old row is longer, LF/CHA between rows, CUP 25;1",
                 as_baseline,
                 [=](const Stats& r, const Stats& b) { return at_most(worst(r), mid(b)); }, true});
    f.push_back({std::string(id) + ".ms", label, Unit::kMs});
  }
  // Up at the first line changes nothing on the screen, so nothing need be sent.
  f.push_back({"noop.bytes", "Up at line 1 (no change)", Unit::kBytes, 0.0, "nothing changes", "0",
               limit_of(0)});
  f.push_back({"noop.ms", "Up at line 1 (no change)", Unit::kMs});
  f.push_back({"quit.ms", "Esc / q to exit", Unit::kMs, std::nullopt, "", "<= 60 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 60); })});
  f.push_back({"quit_kitty.ms", "Esc to exit, kitty keyboard", Unit::kMs, std::nullopt, "",
               "<= 2 ms", timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 2); }),
               false, "quit.ms"});
  // The region back to the whole screen (CSI r, 3; it homes the cursor), the screen cleared in
  // the text colours (CSI 2 J with that pen, 4), the attributes reset (CSI m, 3).
  f.push_back({"quit.bytes", "Esc / q to exit", Unit::kBytes, size_of("quit.bytes"),
               "CSI r (homes the cursor), CSI 2 J in the text colours, CSI m"});
  // An ending waits at most 250 ms in all for a terminal to take its output.
  f.push_back({"sigint_read.ms", "SIGINT, full pty, read again", Unit::kMs, std::nullopt, "",
               "<= 300 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 300); })});
  f.push_back({"sigint_unread.ms", "SIGINT, full pty, never read", Unit::kMs, std::nullopt, "",
               "<= 300 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 300); })});
  // A program waiting for a key sleeps in the kernel and uses no CPU at all.
  f.push_back({"idle.ticks", quick ? "idle CPU in 1 s" : "idle CPU in 10 s", Unit::kTicks, 0.0,
               "waits in the kernel", "0", limit_of(0)});
  f.push_back({"hwm.kb", "peak resident (VmHWM)", Unit::kKb});
  f.push_back({"dirty.kb", "Private_Dirty", Unit::kKb, std::nullopt, "", as_baseline,
               [=](const Stats& r, const Stats& b) { return at_most(mid(r), mid(b)); }, true});
  f.push_back({"paste.ms", "10,000-key paste: final", Unit::kMs, std::nullopt, "", "<= 1000 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 1000); })});
  // Only the final screen has to reach the terminal: the difference between the screen before
  // the paste and the one after, found as for a page move (a scroll where rows stay).
  f.push_back({"paste.bytes", "10,000-key paste: bytes", Unit::kBytes, size_of("paste.bytes"),
               "only the final screen: the difference from the screen before the paste",
               "<= " + n(2 * full_frame) + " (2 full frames)", limit_of(2 * full_frame)});
  return f;
}

// ---- the table's rows --------------------------------------------------------------------------

// The programs in the table's order: the reader first, then the pager its targets are set
// against, then the others.
struct Lineup {
  std::vector<Program> programs;
  const Program& reader() const { return programs.front(); }
  const Program& baseline() const { return programs.at(1); }
};

// Everything the table and the JSON show of one figure.
struct Row {
  const Figure& fig;
  std::vector<Stats> cells;          // by program, in the lineup's order
  std::optional<double> ratio;       // the reader's median over the baseline's
  std::optional<double> from_ideal;  // the reader's median less the ideal
  const std::string* ideal_bytes = nullptr;
  std::optional<bool> result;  // nullopt where there is no target, or it is not judged
  std::string note;
};

// What the runs of one program gave: by figure, the good runs' values in run order, and notes.
struct Gathered {
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::set<std::string>> notes;
};

std::vector<Row> rows_of(const std::vector<Figure>& figs, const Lineup& lineup,
                         const std::vector<Gathered>& runs, const IdealFigures& ideal) {
  std::vector<Row> rows;
  for (const Figure& f : figs) {
    Row row{f, {}, {}, {}, nullptr, {}, {}};
    for (const Gathered& g : runs) {
      auto it = g.values.find(f.id);
      if (it == g.values.end() && !f.stand_in.empty()) it = g.values.find(f.stand_in);
      row.cells.push_back(stats_of(it != g.values.end() ? it->second : std::vector<double>{}));
      if (auto n = g.notes.find(f.id); n != g.notes.end()) {
        for (const std::string& text : n->second) row.note += (row.note.empty() ? "" : "; ") + text;
      }
    }
    const Stats& td = row.cells[0];
    const Stats& base = row.cells[1];
    if (td.median && base.median && *base.median > 0) row.ratio = *td.median / *base.median;
    if (f.ideal && td.median) row.from_ideal = *td.median - *f.ideal;
    if (auto it = ideal.bytes.find(f.id); f.ideal && it != ideal.bytes.end())
      row.ideal_bytes = &it->second;
    if (f.meets) row.result = f.meets(td, base);
    // Where even the fewest bytes for the reader's change exceed the baseline's, the screens
    // differ (less pages by 24 lines and shows other text), and no back end can meet the target.
    if (f.unit == Unit::kBytes && f.against_baseline && f.ideal && base.median &&
        *f.ideal > *base.median) {
      const Program& b = lineup.baseline();
      row.note += "the ideal for the reader's change (" + number(*f.ideal, f.unit) + ") is above " +
                  b.name + "'s " + number(*base.median, f.unit) + "; " + b.name + " moves " +
                  std::to_string(b.page) + " lines to other text, so this target is out of reach";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- output ------------------------------------------------------------------------------------

struct Failure {
  std::string program;
  int run;
  std::string what;
  std::string screen;
};

struct Report {
  const Options& opts;
  const Lineup& lineup;
  const std::vector<Row>& rows;
  const std::vector<const Outcome*>& first;  // each program's first good run, or null
  const std::vector<Key>& paste;
  const std::vector<int>& paste_final;  // each program's top line after the paste
  const std::vector<Failure>& failures;
};

std::string pad(std::string s, std::size_t w) {
  if (s.size() < w) s.resize(w, ' ');
  return s;
}

std::string cell_text(const Stats& s, Unit u, bool spread) {
  if (!s.median) return "-";
  std::string t = number(*s.median, u);
  if (spread && *s.min != *s.max) t += " [" + number(*s.min, u) + ".." + number(*s.max, u) + "]";
  return t;
}

const char* verdict_text(std::optional<bool> v) {
  return v ? (*v ? "PASS" : "FAIL") : "n/a";
}

void print_table(const Report& r) {
  const std::vector<Program>& programs = r.lineup.programs;
  const std::string td = r.lineup.reader().short_name, base = r.lineup.baseline().short_name;
  const bool spread = r.opts.runs > 1;
  const std::size_t wl = 30, wu = 6, wp = spread ? 22 : 10;
  std::cout << r.lineup.reader().name << " against";
  for (std::size_t i = 1; i < programs.size(); ++i)
    std::cout << (i == 1 ? " " : i + 1 == programs.size() ? " and " : ", ") << programs[i].name;
  std::cout << ": 80x25, TERM=xterm-256color, " << r.opts.runs
            << (r.opts.runs == 1 ? " run" : " runs") << " of each, interleaved"
            << (r.opts.quick ? " (quick mode: no time is judged)" : "") << "\n";
  std::cout << "each figure: median" << (spread ? " [min..max]" : "")
            << "; bytes are judged on the reader's worst run, times and memory on the medians\n\n";
  std::cout << pad("figure", wl) << pad("unit", wu);
  for (const Program& p : programs) std::cout << pad(p.name, wp);
  std::cout << pad(td + "/" + base, 9) << pad("ideal", 7) << pad(td + "-ideal", 10)
            << pad("target", 24) << "result\n";
  std::cout << std::string(wl + wu + wp * programs.size() + 9 + 7 + 10 + 24 + 6, '-') << "\n";
  for (const Row& row : r.rows) {
    const Figure& f = row.fig;
    std::cout << pad(f.label, wl) << pad(unit_name(f.unit), wu);
    for (const Stats& s : row.cells) std::cout << pad(cell_text(s, f.unit, spread), wp);
    char ratio[32] = "-";
    if (row.ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
    std::string dist = "-";
    if (row.from_ideal) dist = (*row.from_ideal > 0 ? "+" : "") + number(*row.from_ideal, f.unit);
    std::cout << pad(ratio, 9) << pad(f.ideal ? number(*f.ideal, f.unit) : "-", 7) << pad(dist, 10)
              << pad(f.target, 24) << (f.target.empty() ? "" : verdict_text(row.result)) << "\n";
  }
  for (const Row& row : r.rows) {
    if (!row.note.empty()) std::cout << "note: " << row.fig.label << ": " << row.note << "\n";
  }

  std::cout << "\nKeys sent (as xterm sends them in the cursor-key mode each program set; "
               "pagers' own keys where they bind neither form):\n";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (r.first[i] == nullptr) continue;
    const Program& p = programs[i];
    const bool app = r.first[i]->application_keys;
    std::cout << "  " << pad(p.name, 10) << "cursor keys "
              << (app ? "application (DECCKM set)" : "normal (DECCKM not set)") << ":";
    for (Key k : kAllKeys) std::cout << " " << key_name(k) << "=" << p.key_note(k, app);
    std::cout << "; quit=" << printable(p.quit_key) << "\n";
  }
  std::map<Key, int> count;
  for (Key k : r.paste) ++count[k];
  std::cout << "\nThe paste: " << r.paste.size() << " keys in one write (";
  for (auto it = count.begin(); it != count.end(); ++it)
    std::cout << (it == count.begin() ? "" : ", ") << it->second << " " << key_name(it->first);
  std::cout << "), from line 1; final top line:";
  for (std::size_t i = 0; i < programs.size(); ++i)
    std::cout << " " << programs[i].name << " " << r.paste_final[i];
  std::cout << "\n";

  std::cout
      << "\nIdeal (fewest bytes on xterm for the reader's change of screen; each planned string "
         "replayed in the emulator and checked):\n";
  for (const Row& row : r.rows) {
    const Figure& f = row.fig;
    if (!f.ideal || f.unit != Unit::kBytes || f.ideal_how.empty()) continue;
    std::cout << "  " << pad(f.label, wl) << number(*f.ideal, f.unit) << " bytes: " << f.ideal_how
              << "\n";
    if (row.ideal_bytes && !row.ideal_bytes->empty() && row.ideal_bytes->size() <= 160)
      std::cout << "  " << pad("", wl) << "\"" << printable(*row.ideal_bytes) << "\"\n";
  }

  if (r.opts.raw && r.first[0] != nullptr) {
    std::cout << "\nThe reader's answers in its first run, as written:\n";
    for (const auto& [id, raw] : r.first[0]->raw)
      std::cout << "  " << pad(id, 14) << raw.size() << " bytes: \"" << printable(raw) << "\"\n";
  }
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", *v);
  return buf;
}

// A list, its items written by `item` and separated by commas.
template <typename T, typename F>
void json_list(std::ostream& o, const T& items, F item) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) o << ", ";
    first = false;
    item(x);
  }
}

void print_json(const Report& r) {
  const std::vector<Program>& programs = r.lineup.programs;
  std::ostream& o = std::cout;
  o << "{\n  \"mode\": " << json_string(r.opts.quick ? "quick" : "full") << ",\n";
  o << "  \"runs\": " << r.opts.runs << ",\n  \"idle_ms\": " << r.opts.idle_ms << ",\n";
  o << "  \"terminal\": {\"rows\": 25, \"cols\": 80, \"term\": \"xterm-256color\"},\n";
  o << "  \"programs\": [";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    const bool app = r.first[i] != nullptr && r.first[i]->application_keys;
    o << (i ? ", " : "") << "{\"name\": " << json_string(p.name)
      << ", \"application_cursor_keys\": " << (app ? "true" : "false") << ", \"keys\": {";
    json_list(o, kAllKeys, [&](Key k) {
      o << json_string(std::string(key_name(k))) << ": " << json_string(p.key(k, app));
    });
    o << "}, \"quit\": " << json_string(p.quit_key) << ", \"paste_final_top\": " << r.paste_final[i]
      << "}";
  }
  o << "],\n  \"paste_keys\": " << r.paste.size() << ",\n  \"figures\": [\n";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const Row& row = r.rows[i];
    const Figure& f = row.fig;
    o << "    {\"id\": " << json_string(f.id) << ", \"label\": " << json_string(f.label)
      << ", \"unit\": " << json_string(unit_name(f.unit));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Stats& s = row.cells[p];
      o << ", " << json_string(programs[p].name) << ": {\"median\": " << json_number(s.median)
        << ", \"min\": " << json_number(s.min) << ", \"max\": " << json_number(s.max)
        << ", \"samples\": [";
      json_list(o, s.samples, [&](double v) { o << json_number(v); });
      o << "]}";
    }
    o << ", \"ratio_" << r.lineup.reader().name << "_" << r.lineup.baseline().name
      << "\": " << json_number(row.ratio) << ", \"ideal\": " << json_number(f.ideal);
    if (!f.ideal_how.empty()) o << ", \"ideal_how\": " << json_string(f.ideal_how);
    if (row.ideal_bytes) o << ", \"ideal_bytes\": " << json_string(*row.ideal_bytes);
    if (!f.target.empty()) {
      o << ", \"target\": " << json_string(f.target)
        << ", \"pass\": " << (row.result ? (*row.result ? "true" : "false") : "null");
    }
    if (!row.note.empty()) o << ", \"note\": " << json_string(row.note);
    o << "}" << (i + 1 < r.rows.size() ? "," : "") << "\n";
  }
  o << "  ],\n  \"failures\": [";
  json_list(o, r.failures, [&](const Failure& f) {
    o << "{\"program\": " << json_string(f.program) << ", \"run\": " << f.run
      << ", \"what\": " << json_string(f.what) << ", \"screen\": " << json_string(f.screen) << "}";
  });
  o << "]";
  if (r.opts.raw && r.first[0] != nullptr) {
    o << ",\n  \"" << r.lineup.reader().name << "_raw\": {";
    json_list(o, r.first[0]->raw, [&](const auto& kv) {
      o << json_string(kv.first) << ": " << json_string(kv.second);
    });
    o << "}";
  }
  o << "\n}\n";
}

// ---- setup -------------------------------------------------------------------------------------

// The guide as the reader writes it when its output is a pipe.
Lines guide_text(const std::string& reader, std::string& text) {
  vt::PtyTerm term(25, 80);
  vt::SpawnOptions opts;
  opts.env = {"TERM=xterm-256color"};
  opts.stdout_pipe = true;
  term.spawn({reader}, opts);
  text = term.pipe_output(10000);
  const std::optional<int> status = term.wait_exit(5000);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error(reader + " did not write the guide to a pipe");
  }
  Lines lines{""};
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (lines.size() != 524) {
    throw std::runtime_error("the guide has " + std::to_string(lines.size() - 1) +
                             " lines, not 523");
  }
  return lines;
}

void need_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return;
  }
  throw std::runtime_error(name + " is not installed (bench/run installs less and most)");
}

int bench_main(int argc, char** argv) {
  const Options opts = parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);

  char tmpl[] = "/tmp/tumbledoc-bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  const std::string dir = tmpl;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};

  need_program("less");
  need_program("most");
  std::string text;
  const Lines lines = guide_text(opts.tumbledoc, text);
  const std::string text_path = dir + "/guide.txt";
  std::ofstream(text_path, std::ios::binary) << text;
  const std::string home = dir + "/home";
  std::filesystem::create_directory(home);

  // A binary just built still has its pages dirty in the page cache, and smaps counts those as
  // the process's Private_Dirty; written out first, they leave the program's own memory.
  sync();

  const Lineup lineup{{reader_program(opts.tumbledoc, lines), less_program(text_path, lines),
                       most_program(text_path, lines)}};
  const std::vector<Program>& programs = lineup.programs;
  const std::vector<Key> paste = paste_keys(programs);
  const IdealFigures ideal = plan_ideal(lines, lineup.reader(), paste, dir);
  const std::vector<Figure> figs = figures(lines, ideal, lineup.baseline(), opts.quick);

  std::vector<Gathered> gathered(programs.size());
  std::vector<std::optional<Outcome>> first(programs.size());
  std::vector<Failure> failures;
  const bool progress = isatty(STDERR_FILENO) != 0;
  for (int run = 1; run <= opts.runs; ++run) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const Program& p = programs[i];
      if (progress)
        std::cerr << "\rrun " << run << "/" << opts.runs << ": " << pad(p.name, 10) << std::flush;
      // Each measurement in a terminal of its own; one that goes wrong costs only its figures.
      auto measure = [&](const std::function<Outcome(Runner&)>& how) -> std::optional<Outcome> {
        try {
          Runner runner(p, home, opts);
          Outcome o = how(runner);
          for (const auto& [id, v] : o.sample) gathered[i].values[id].push_back(v);
          for (const auto& [id, note] : o.notes) gathered[i].notes[id].insert(note);
          return o;
        } catch (const RunFailure& e) {
          failures.push_back({p.name, run, e.what(), e.screen});
        } catch (const std::exception& e) {
          failures.push_back({p.name, run, e.what(), ""});
        }
        return std::nullopt;
      };
      std::optional<Outcome> o = measure([&](Runner& r) { return r.run(paste); });
      if (o && !first[i]) first[i] = std::move(o);
      if (p.kitty_esc) measure([](Runner& r) { return r.kitty_exit(); });
      if (p.sigint_deadline) {
        measure([](Runner& r) { return r.sigint_exit(true); });
        measure([](Runner& r) { return r.sigint_exit(false); });
      }
    }
  }
  if (progress) std::cerr << "\r" << std::string(40, ' ') << "\r" << std::flush;

  const std::vector<Row> rows = rows_of(figs, lineup, gathered, ideal);
  std::vector<const Outcome*> firsts;
  std::vector<int> paste_final;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    firsts.push_back(first[i] ? &*first[i] : nullptr);
    int top = 1;
    for (Key k : paste) top = programs[i].step(top, k);
    paste_final.push_back(top);
  }
  const Report report{opts, lineup, rows, firsts, paste, paste_final, failures};
  if (opts.json) {
    print_json(report);
  } else {
    print_table(report);
  }
  for (const Failure& f : failures) {
    std::cerr << "FAILED: " << f.program << ", run " << f.run << ": " << f.what << "\n" << f.screen;
  }
  if (!failures.empty()) return 1;
  if (opts.quick) return 0;
  for (const Row& row : rows) {
    if (row.result && !*row.result) return 3;
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    return bench::bench_main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tumbledoc_bench: " << e.what() << "\n";
    return 1;
  }
}
