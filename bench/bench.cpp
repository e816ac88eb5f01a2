// tumbledoc_bench: the reader against less and most, side by side, each in a pseudo-terminal
// this program drives itself and whose output it emulates with libvterm (80x25,
// TERM=xterm-256color). Runs are interleaved (reader, less, most, reader, ...) on the same text,
// the guide as the reader writes it to a pipe. Every answer is checked on the emulated screen
// before it counts, so a fast but wrong answer fails the run. Each run ends with rounds in which
// the three and two static limit programs take turns, for start-up and for Down, so that each
// time is set beside the least this machine takes for the same output.
//
// Usage: tumbledoc_bench [--quick] [--json] [--runs N] [--raw] [--tumbledoc PATH]
// Exit status: 0 when every run was right and every target met (with --quick, every byte
// target: the bytes are exact, one run's times are not); 1 when a run went wrong (a wrong
// screen, a program that did not answer or exit); 2 on bad usage; 3 when the runs were right
// but the reader missed a target.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ideal.h"
#include "bench/keys.h"
#include "bench/programs.h"
#include "bench/reader.h"
#include "bench/report.h"
#include "bench/session.h"
#include "bench/terminal.h"
#include "tests/support/vtpty.h"

namespace bench {
namespace {

constexpr int kPasteKeys = 10000;
// Rounds against the limit programs in each run: start-ups, and paced Downs (each followed by
// the Up that brings the view back, so every one is the same Down).
constexpr int kStartRounds = 20, kQuickStartRounds = 5;
constexpr int kDownRounds = 1000, kQuickDownRounds = 200;
// A full run judges times on medians, which want a few runs; the quick mode runs once.
constexpr int kRuns = 7, kLeastFullRuns = 5, kMostRuns = 1000;
// How long each program is left waiting for a key while its CPU is measured.
constexpr int kIdleMs = 10000, kQuickIdleMs = 1000;
// The paste's mix is fixed, so each program's final line, shown and checked, is the same on
// every run.
constexpr std::mt19937::result_type kPasteSeed = 20261218;
// The guide's lines: the reader's last screen shows its last one.
constexpr int kGuideLines = kReaderLastTop + kReaderRows - 1;

struct Options {
  bool quick = false;
  bool json = false;
  bool raw = false;
  int runs = kRuns;
  int idle_ms = kIdleMs;
  std::string tumbledoc = TUMBLEDOC_PATH;
  std::string limit_start = LIMIT_START_PATH;
  std::string limit_keys = LIMIT_KEYS_PATH;
  int start_rounds = kStartRounds;
  int down_rounds = kDownRounds;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tumbledoc_bench: " << why << "\n"
            << "usage: tumbledoc_bench [--quick] [--json] [--runs N] [--raw] [--tumbledoc PATH]\n"
            << "  --quick      one run of each, 1 s idle; checks the screens and the byte targets\n"
            << "  --json       JSON instead of the table\n"
            << "  --runs N     runs of each program (at least " << kLeastFullRuns << "; default "
            << kRuns << ")\n"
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
      if (end == v.c_str() || *end != '\0' || n < 1 || n > kMostRuns) usage("--runs takes a count");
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
    o.idle_ms = kQuickIdleMs;
    o.start_rounds = kQuickStartRounds;
    o.down_rounds = kQuickDownRounds;
  } else if (runs) {
    if (*runs < kLeastFullRuns)
      usage("a full run needs at least " + std::to_string(kLeastFullRuns) +
            " runs of each program (or --quick)");
    o.runs = *runs;
  }
  return o;
}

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
  std::mt19937 rng(kPasteSeed);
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

// The reader's ideal along the same script, each planned string replayed in the emulator
// (through a shell in raw mode that copies files to the terminal) and its screen checked with
// the same test the reader's answers get.
IdealFigures plan_ideal(const Lines& lines, const Program& reader, const std::vector<Key>& paste,
                        const std::string& dir) {
  Ideal ideal(lines);
  struct Planned {
    std::string id;
    std::string bytes;
    std::string setup = {};  // the pen the plan started from, not counted
    int top;                 // 0 for the closing clear
  };
  std::vector<Planned> plan;
  plan.push_back({.id = "start.bytes", .bytes = ideal.start(), .top = 1});
  for (const Step& s : key_script()) {
    std::string b = ideal.keys(s.keys());
    plan.push_back({.id = s.id.empty() ? "" : s.id + ".bytes",
                    .bytes = std::move(b),
                    .setup = ideal.free_setup(),
                    .top = ideal.top()});
  }
  std::string p = ideal.keys(paste);
  plan.push_back({.id = "paste.bytes",
                  .bytes = std::move(p),
                  .setup = ideal.free_setup(),
                  .top = ideal.top()});
  std::string q = ideal.quit();
  plan.push_back(
      {.id = "quit.bytes", .bytes = std::move(q), .setup = ideal.free_setup(), .top = 0});

  vt::PtyTerm term(kScreenRows, kScreenCols);
  vt::SpawnOptions opts;
  opts.env = {kTermEnv, "LINES", "COLUMNS"};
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

// ---- against the limit programs ----------------------------------------------------------------

// One run's rounds: the programs by turns, each start-up and each Down set beside the limit
// program's in the same round. `scripts` holds each program's script of this run: the cursor-key
// mode it set and the sizes of its answers, by which the rounds know an answer is in; the
// reader's first frame and Down answer are what the limit programs write.
void limit_rounds(const Options& opts, const Lineup& lineup, const Lines& lines,
                  const std::vector<Outcome>& scripts, const std::string& home, LimitRounds& out) {
  const std::vector<Program>& programs = lineup.programs;
  const std::size_t n = programs.size();
  auto keep = [&](const std::string& id, const std::vector<double>& round) {
    std::vector<std::vector<double>>& by_program = out.values[id];
    by_program.resize(n + 1);
    for (std::size_t i = 0; i <= n; ++i) by_program[i].push_back(round[i]);
  };
  const Outcome& reader = scripts.front();
  const Program start_limit =
      limit_start_program(opts.limit_start, reader.raw.at("start.bytes"), lines);
  const Program keys_limit = limit_keys_program(opts.limit_keys, reader.raw.at("down.bytes"));
  // The limit programs in the last place.
  auto pick = [&](std::size_t i, const Program& limit) -> const Program& {
    return i == n ? limit : programs[i];
  };
  auto application = [&](std::size_t i) { return i < n && scripts[i].application_keys; };
  // An answer's size as the program's script found it; the start-up limit's frame is the
  // reader's, and the key limit's answers are its own.
  auto size = [&](std::size_t i, const std::string& id) -> std::optional<std::size_t> {
    if (i == n && id != "start.bytes") return std::nullopt;
    return static_cast<std::size_t>(scripts[i == n ? 0 : i].sample.at(id));
  };

  for (int round = 0; round < opts.start_rounds; ++round) {
    std::vector<double> us(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      Paced t(pick(i, start_limit), home, application(i));
      us[i] = t.start_us(size(i, "start.bytes"));
    }
    keep("start.us", us);
  }

  std::vector<std::unique_ptr<Paced>> terms;
  for (std::size_t i = 0; i <= n; ++i) {
    terms.push_back(std::make_unique<Paced>(pick(i, keys_limit), home, application(i)));
    terms.back()->start_us();
    // To the judged Down's place, the way the script comes to it.
    for (Key k : {Key::kDown, Key::kDown, Key::kUp, Key::kDown}) terms.back()->press(k);
  }
  for (int round = 0; round < opts.down_rounds; ++round) {
    std::vector<double> us(n + 1), cpu(n + 1), bytes(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      const Paced::Answer a = terms[i]->press(Key::kDown, size(i, "down.bytes"));
      us[i] = a.us;
      cpu[i] = a.cpu_us;
      bytes[i] = static_cast<double>(a.bytes);
    }
    for (std::size_t i = 0; i <= n; ++i) terms[i]->press(Key::kUp, size(i, "up.bytes"));
    keep("down.us", us);
    keep("down.cpu_us", cpu);
    keep("down.bytes", bytes);
  }
}

// ---- setup -------------------------------------------------------------------------------------

// The guide as the reader writes it when its output is a pipe.
Lines guide_text(const std::string& reader, std::string& text) {
  vt::PtyTerm term(kScreenRows, kScreenCols);
  vt::SpawnOptions opts;
  opts.env = {kTermEnv};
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
  if (lines.size() != kGuideLines + 1) {
    throw std::runtime_error("the guide has " + std::to_string(lines.size() - 1) + " lines, not " +
                             std::to_string(kGuideLines));
  }
  return lines;
}

void need_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return;  // a path: spawning it says what is wrong
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return;
  }
  throw std::runtime_error(name + " is not installed (bench/run installs less and most)");
}

// A directory of its own for the run's files, removed with all in it at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tumbledoc-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What every program is run on: the guide's lines, the guide as a file for the pagers, and a
// clean home.
struct Setup {
  Lines lines;
  std::string text_path;
  std::string home;
};

Setup prepare(const std::string& reader, const std::string& dir) {
  std::string text;
  Setup s{
      .lines = guide_text(reader, text), .text_path = dir + "/guide.txt", .home = dir + "/home"};
  std::ofstream(s.text_path, std::ios::binary) << text;
  std::filesystem::create_directory(s.home);
  return s;
}

Lineup lineup_of(const Options& opts, const Setup& s) {
  Lineup lineup{{reader_program(opts.tumbledoc, s.lines), less_program(s.text_path, s.lines),
                 most_program(s.text_path, s.lines)}};
  for (const Program& p : lineup.programs) need_program(p.argv[0]);
  return lineup;
}

// ---- the runs ----------------------------------------------------------------------------------

// Where the runs are, on standard error when it is a terminal.
class Progress {
 public:
  Progress() : on_(isatty(STDERR_FILENO) != 0) {}
  void show(int run, int runs, const std::string& what) const {
    if (on_) std::cerr << "\rrun " << run << "/" << runs << ": " << what << std::flush;
  }
  void clear() const {
    constexpr std::size_t kWidest = 60;  // wider than any line show writes
    if (on_) std::cerr << "\r" << std::string(kWidest, ' ') << "\r" << std::flush;
  }

 private:
  bool on_;
};

// `how` in a terminal of its own: what goes wrong is kept as a failure of `who` in `run`, and
// costs only its figures.
template <typename F>
auto guarded(const std::string& who, int run, std::vector<Failure>& failures, F how)
    -> std::optional<decltype(how())> {
  try {
    return how();
  } catch (const RunFailure& e) {
    failures.push_back({.program = who, .run = run, .what = e.what(), .screen = e.screen});
  } catch (const std::exception& e) {
    failures.push_back({.program = who, .run = run, .what = e.what(), .screen = ""});
  }
  return std::nullopt;
}

// A measurement's values and notes into the program's, and the bytes it wrote for each figure
// where it wrote the most so far.
void gather(const Outcome& o, Gathered& g) {
  for (const auto& [id, v] : o.sample) {
    std::vector<double>& seen = g.values[id];
    const auto raw = o.raw.find(id);
    if (raw != o.raw.end() && (seen.empty() || v >= *std::max_element(seen.begin(), seen.end())))
      g.worst_raw[id] = raw->second;
    seen.push_back(v);
  }
  for (const auto& [id, note] : o.notes) g.notes[id].insert(note);
}

// The runs, interleaved, their figures and failures gathered into `results`.
class Runs {
 public:
  Runs(const Options& opts, const std::string& home, Results& results)
      : opts_(opts), home_(home), results_(results), first_(results.lineup.programs.size()) {}
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  // Every run; then results.first points at each program's first good script, kept here.
  void all() {
    for (int run = 1; run <= opts_.runs; ++run) one(run);
    progress_.clear();
    for (const std::optional<Outcome>& o : first_) results_.first.push_back(o ? &*o : nullptr);
  }

 private:
  // Every program by turns, then, when every script went right, the rounds against the limit
  // programs.
  void one(int run) {
    const std::vector<Program>& programs = results_.lineup.programs;
    std::vector<Outcome> scripts;  // this run's, of every program
    for (std::size_t i = 0; i < programs.size(); ++i) {
      progress_.show(run, opts_.runs, programs[i].name + "          ");
      std::optional<Outcome> o = program(i, run);
      if (o) scripts.push_back(*o);
      if (o && !first_[i]) first_[i] = std::move(o);
    }
    // A failed script is reported; the rounds need every program's, and the reader's bytes.
    if (scripts.size() != programs.size()) return;
    progress_.show(run, opts_.runs, "against the limit programs");
    guarded("the rounds against the limit programs", run, results_.failures, [&] {
      limit_rounds(opts_, results_.lineup, results_.lines, scripts, home_, results_.limits);
      return true;
    });
  }

  // The program's script, then the endings it is measured on; the script's outcome, or nullopt
  // where it went wrong.
  std::optional<Outcome> program(std::size_t i, int run) {
    const Program& p = results_.lineup.programs[i];
    auto measure = [&](const std::function<Outcome()>& how) {
      std::optional<Outcome> o = guarded(p.name, run, results_.failures, how);
      if (o) gather(*o, results_.gathered[i]);
      return o;
    };
    std::optional<Outcome> script =
        measure([&] { return run_script(p, home_, opts_.idle_ms, results_.paste); });
    if (p.kitty_esc) measure([&] { return run_kitty_exit(p, home_); });
    if (p.sigint_deadline) {
      measure([&] { return run_sigint_exit(p, home_, true); });
      measure([&] { return run_sigint_exit(p, home_, false); });
    }
    return script;
  }

  const Options& opts_;
  const std::string& home_;
  Results& results_;
  const Progress progress_;
  std::vector<std::optional<Outcome>> first_;  // by program
};

// ---- the end -----------------------------------------------------------------------------------

// Each failed run and each byte target missed, on standard error.
void report_failures(const Results& results, const Verdict& verdict) {
  for (const Failure& f : results.failures) {
    std::cerr << "FAILED: " << f.program << ", run " << f.run << ": " << f.what << "\n" << f.screen;
  }
  for (const std::string& miss : verdict.byte_misses) std::cerr << "FAILED: " << miss << "\n";
}

int exit_status(const Options& opts, const Results& results, const Verdict& verdict) {
  if (!results.failures.empty()) return 1;
  // Bytes do not vary from run to run, so one run judges them; times and memory want the runs.
  if (opts.quick) return verdict.byte_misses.empty() ? 0 : 3;
  return verdict.met ? 0 : 3;
}

int bench_main(int argc, char** argv) {
  const Options opts = parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  const TempDir dir;
  const Setup setup = prepare(opts.tumbledoc, dir.path());
  const Lineup lineup = lineup_of(opts, setup);
  // A binary just built still has its pages dirty in the page cache, and smaps counts those as
  // the process's Private_Dirty; written out first, they leave the program's own memory.
  sync();
  const std::vector<Key> paste = paste_keys(lineup.programs);
  const IdealFigures ideal = plan_ideal(setup.lines, lineup.reader(), paste, dir.path());
  Results results{.quick = opts.quick,
                  .raw = opts.raw,
                  .runs = opts.runs,
                  .idle_ms = opts.idle_ms,
                  .lineup = lineup,
                  .lines = setup.lines,
                  .ideal = ideal,
                  .paste = paste,
                  .gathered = std::vector<Gathered>(lineup.programs.size()),
                  .limits = {.start_rounds = opts.start_rounds, .down_rounds = opts.down_rounds}};
  Runs runs(opts, setup.home, results);
  runs.all();
  const Verdict verdict = print_results(results, opts.json);
  report_failures(results, verdict);
  return exit_status(opts, results, verdict);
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
