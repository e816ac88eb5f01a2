// Every way the reader can end, the real binary on a pseudo-terminal at 80x25 with its output
// through libvterm. Each case checks what a user is left with: the exit status, the terminal's
// modes compared with those it found, no output mode left on, the screen, and that the reader
// spent no CPU while it waited.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "document/document.h"
#include "tests/reader_checks.h"
#include "tests/support/vtpty.h"

namespace {

using namespace reader;

const char kPgDn[] = "\x1b[6~", kHome[] = "\x1b[H", kEnd[] = "\x1b[F", kUp[] = "\x1b[A";
const char kEsc[] = "\x1b";

// The CPU checks tell a reader that sleeps while it waits from one that spins; they measure no
// speed, so their bounds sit far from both figures. In idle()'s 300 ms a sleeping reader uses no
// tick (10 ms) and a spinning one about 30: the bound is 10 ticks. A whole case costs a sleeping
// reader a few milliseconds (more in a sanitized build on a loaded machine), a spinning one at
// least the 300 ms it spends waiting: the bound is 150 ms.
constexpr long kIdleTicks = 10;
constexpr long kCpuBudgetMs = 150;

long children_cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

// Clock ticks of user and system time a live process has used.
long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// The most memory a live process has held, in KiB.
long peak_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Reads everything the program sent and names each mode it left on: attributes and colours for
// text printed next, a hidden cursor, keypad transmit mode (DECKPAM and DECCKM), the alternate
// screen, a scroll region short of the whole screen.
std::string modes_left_on(const std::string& raw) {
  struct Pen {
    bool fg = false, bg = false, bold = false, under = false, blink = false, reverse = false;
  } pen;
  bool hidden = false, keypad = false, cursor_keys = false, alt = false, region = false;
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    if (raw[i] != '\x1b') continue;
    if (raw[i + 1] == '=' || raw[i + 1] == '>') keypad = raw[i + 1] == '=';
    if (raw[i + 1] != '[') continue;
    std::size_t j = i + 2;
    std::string params;
    while (j < raw.size() && raw[j] >= 0x30 && raw[j] <= 0x3f) params += raw[j++];
    while (j < raw.size() && raw[j] >= 0x20 && raw[j] <= 0x2f) ++j;
    if (j >= raw.size()) break;
    const char final_byte = raw[j];
    i = j;
    const bool priv = params.starts_with("?");
    std::vector<int> n;
    std::istringstream in(priv ? params.substr(1) : params);
    for (std::string p; std::getline(in, p, ';');) n.push_back(p.empty() ? 0 : std::stoi(p));
    if (final_byte == 'm' && !priv) {
      if (n.empty()) n.push_back(0);
      for (std::size_t k = 0; k < n.size(); ++k) {
        const int v = n[k];
        if (v == 0) pen = Pen{};
        if (v == 1 || v == 2 || v == 22) pen.bold = v != 22;
        if (v == 4 || v == 24) pen.under = v == 4;
        if (v == 5 || v == 6 || v == 25) pen.blink = v != 25;
        if (v == 7 || v == 27) pen.reverse = v == 7;
        if ((v >= 30 && v <= 39) || (v >= 90 && v <= 97)) pen.fg = v != 39;
        if ((v >= 40 && v <= 49) || (v >= 100 && v <= 107)) pen.bg = v != 49;
        if (v == 38 || v == 48) k += k + 1 < n.size() && n[k + 1] == 5 ? 2 : 4;
      }
    } else if ((final_byte == 'h' || final_byte == 'l') && priv) {
      for (int v : n) {
        if (v == 25) hidden = final_byte == 'l';
        if (v == 1) cursor_keys = final_byte == 'h';
        if (v == 47 || v == 1047 || v == 1049) alt = final_byte == 'h';
      }
    } else if (final_byte == 'r' && !priv) {
      region = !(n.empty() || (n.size() == 2 && n[0] <= 1 && (n[1] == 0 || n[1] >= 25)));
    }
  }
  std::string on;
  const std::pair<bool, const char*> named[] = {
      {pen.fg, "foreground colour"}, {pen.bg, "background colour"}, {pen.bold, "bold"},
      {pen.under, "underline"},      {pen.blink, "blink"},          {pen.reverse, "reverse"},
      {hidden, "hidden cursor"},     {keypad, "keypad transmit"},   {cursor_keys, "cursor keys"},
      {alt, "alternate screen"},     {region, "scroll region"}};
  for (const auto& [set, name] : named) {
    if (set) on += std::string(on.empty() ? "" : ", ") + name;
  }
  return on;
}

// After an abrupt end or a suspend: the frame kept, moved up a row, and the cursor on the fresh
// line below the status bar.
testing::AssertionResult left_below(const vt::PtyTerm& t, int top) {
  if (auto r = frame_at(t, top, -1); !r) return r;
  if (t.row_text(24) != std::string(80, ' '))
    return testing::AssertionFailure() << "row 25 not blank";
  return cursor_at(t, 24, 0);
}

struct Reader {
  vt::PtyTerm term{25, 80};
  std::string raw;  // everything the program sent to the terminal
  long cpu_start = children_cpu_ms();

  explicit Reader(vt::SpawnOptions opts = {}, std::vector<std::string> argv = {binary()}) {
    opts.env.insert(opts.env.begin(), {"TERM=xterm-256color", "LINES", "COLUMNS"});
    term.spawn(argv, opts);
  }
  // Waits until `pred` holds; what it says then, or at the deadline.
  testing::AssertionResult settle(const std::function<testing::AssertionResult()>& pred,
                                  int timeout_ms = 5000) {
    term.pump_until([&] { return static_cast<bool>(pred()); }, timeout_ms);
    return pred();
  }
  testing::AssertionResult started() {
    return settle([&] { return shows(term, 1); });
  }
  testing::AssertionResult key(const char* k, int top) {
    term.send(k);
    return settle([&] { return shows(term, top); });
  }
  // Leaves the reader waiting for a while; returns the CPU ticks it used meanwhile.
  long idle() {
    const long before = cpu_ticks(term.pid());
    term.pump(300, 300);
    return cpu_ticks(term.pid()) - before;
  }
  std::optional<int> end(int timeout_ms = 3000) {
    auto st = term.wait_exit(timeout_ms);
    raw += term.take_output();
    return st;
  }
  long cpu_ms() const { return children_cpu_ms() - cpu_start; }
};

// What every ending on a terminal that is still there leaves the same way.
void expect_terminal_restored(Reader& r, const termios& fresh) {
  r.raw += r.term.take_output();
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  EXPECT_EQ(modes_left_on(r.raw), "");
  EXPECT_TRUE(r.term.cursor_visible());
  EXPECT_FALSE(r.term.alt_screen());
}

// Ends a case that goes on after what it tests: Esc must still end the reader cleanly.
void expect_esc_ends_it(Reader& r, const termios& fresh) {
  r.term.send(kEsc);
  EXPECT_EQ(status_text(r.end()), "exit 0");
  EXPECT_TRUE(cleared(r.term));
  expect_terminal_restored(r, fresh);
}

TEST(Endings, KeysAndSignals) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* name;
    std::function<void(Reader&)> act;
    const char* status;
    bool cleared;  // else the frame stays, with the prompt's line below it
  };
  auto type = [](const char* k) { return [k](Reader& r) { r.term.send(k); }; };
  auto deliver = [](int sig) { return [sig](Reader& r) { kill(r.term.pid(), sig); }; };
  const Case cases[] = {
      {"Esc", type(kEsc), "exit 0", true},
      {"Ctrl-C", type("\x03"), "signal INT", false},
      {"Ctrl-\\", type("\x1c"), "signal QUIT", false},
      {"SIGTERM", deliver(SIGTERM), "signal TERM", false},
      {"SIGHUP with the terminal still there", deliver(SIGHUP), "signal HUP", false},
      // The crash path: its resets put the cursor anywhere, the shell's report must not.
      {"SIGUSR1, whose default ends the process", deliver(SIGUSR1), "signal USR1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    ASSERT_TRUE(r.started());
    ASSERT_TRUE(r.key(kPgDn, top_after_pages(1)));
    EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
    c.act(r);
    EXPECT_EQ(status_text(r.end()), c.status);
    EXPECT_TRUE(c.cleared ? cleared(r.term) : left_below(r.term, top_after_pages(1)));
    expect_terminal_restored(r, fresh);
    EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
  }
}

TEST(Endings, TerminalGoneWhileWaiting) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* status;
  };
  const Case cases[] = {
      {"the reader leads the session: the hangup signal ends it", {binary()}, "signal HUP"},
      // The shell takes the hangup, so only the end of input tells the reader.
      {"under a shell that ignores the hangup",
       {"/bin/sh", "-c", "trap '' HUP; \"$0\"; exit $?", binary()},
       "exit 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r({}, c.argv);
    ASSERT_TRUE(r.started());
    EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
    const std::int64_t gone = vt::now_ns();
    r.term.close_master();
    const auto st = r.end(1000);
    EXPECT_EQ(status_text(st), c.status);
    EXPECT_LT(vt::now_ns() - gone, 1'000'000'000);
    EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
  }
}

TEST(Endings, CtrlZUnderAJobControlShellThenFg) {
  const termios fresh = fresh_modes();
  // The shell reports the stop, waits for a line, then brings the reader back.
  Reader r({}, {"/bin/sh", "-c", "set -m; \"$0\"; echo \"stopped $?\"; read _; fg", binary()});
  ASSERT_TRUE(r.started());
  ASSERT_TRUE(r.key(kPgDn, top_after_pages(1)));
  r.term.send("\x1a");
  ASSERT_TRUE(r.settle([&] {
    return r.term.screen_text().find("stopped 148") != std::string::npos
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << r.term.screen_text();
  }));
  // Stopped: the terminal is the shell's again, as the reader found it.
  expect_terminal_restored(r, fresh);
  EXPECT_EQ(r.term.row_text(22), std::string(kStatus) + " ") << "the frame stays above the prompt";

  r.term.send("\n");
  EXPECT_TRUE(r.settle([&] { return shows(r.term, top_after_pages(1)); }))
      << "repainted exactly after fg";
  EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
  EXPECT_TRUE(r.key(kPgDn, top_after_pages(2)));
  expect_esc_ends_it(r, fresh);
  EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
}

// Ctrl-Z on a terminal too small for the frame leaves what it showed, the size needed, with the
// prompt below it: a frame painted into the small window would scroll it, and the prompt would
// land among its clipped rows.
TEST(Endings, CtrlZWhileTooSmallLeavesTheMessageAboveThePrompt) {
  const termios fresh = fresh_modes();
  const std::string need = "tumbledoc needs a terminal of 80x25, not 70x20; Esc quits.";
  auto screen_has = [](Reader& r, const std::string& what) {
    return [&r, what] {
      return r.term.screen_text().find(what) != std::string::npos
                 ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << r.term.screen_text();
    };
  };
  Reader r({}, {"/bin/sh", "-c", "set -m; \"$0\"; echo \"stopped $?\"; read _; fg", binary()});
  ASSERT_TRUE(r.started());
  r.term.resize(20, 70);
  ASSERT_TRUE(r.settle(screen_has(r, need)));
  r.term.send("\x1a");
  ASSERT_TRUE(r.settle(screen_has(r, "stopped 148")));
  EXPECT_EQ(r.term.row_text(0), need + std::string(70 - need.size(), ' '));
  EXPECT_TRUE(r.term.row_text(1).starts_with("stopped 148")) << r.term.screen_text();
  for (int y = 2; y < 20; ++y) {
    EXPECT_EQ(r.term.row_text(y), std::string(70, ' ')) << "row " << y + 1;
  }
  expect_terminal_restored(r, fresh);

  r.term.send("\n");
  r.term.resize(25, 80);
  EXPECT_TRUE(r.settle([&] { return shows(r.term, 1); })) << "repainted after fg";
  expect_esc_ends_it(r, fresh);
}

// A crash on a terminal too small for the frame leaves the size needed, with the cursor on the
// line below it for the shell's report and prompt.
TEST(Endings, AFatalSignalWhileTooSmallLeavesTheMessageAboveThePrompt) {
  const termios fresh = fresh_modes();
  const std::string need = "tumbledoc needs a terminal of 80x25, not 70x20; Esc quits.";
  Reader r;
  ASSERT_TRUE(r.started());
  r.term.resize(20, 70);
  ASSERT_TRUE(r.settle([&] {
    return r.term.row_text(0).starts_with(need)
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << r.term.screen_text();
  }));
  kill(r.term.pid(), SIGUSR1);
  EXPECT_EQ(status_text(r.end()), "signal USR1");
  EXPECT_EQ(r.term.row_text(0), need + std::string(70 - need.size(), ' '));
  EXPECT_TRUE(cursor_at(r.term, 1, 0));
  // Its region reset names the 20 rows there are, which modes_left_on would take for a short one.
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
}

// A key whose bytes come apart (a slow link) while the reader gets no CPU (a busy machine): the
// rest was already waiting when the reader looked again, so it is still the key, not Esc.
TEST(Endings, NoEscFromAKeySplitWhileTheReaderIsHeldOff) {
  const termios fresh = fresh_modes();
  Reader r;
  ASSERT_TRUE(r.started());
  r.term.send(kEsc);
  // Stopped as soon as it holds the ESC, well within the Esc timeout.
  ASSERT_TRUE(r.term.wait_input_taken());
  kill(r.term.pid(), SIGSTOP);
  ASSERT_TRUE(reaches_state(r.term.pid(), "T", 1000)) << "not stopped";
  r.term.send("[6~");
  usleep(100'000);  // held off for more than twice the Esc timeout: the case itself
  kill(r.term.pid(), SIGCONT);
  EXPECT_TRUE(r.settle([&] { return shows(r.term, top_after_pages(1)); }));
  ASSERT_EQ(status_text(r.term.wait_exit(0)), "still running");
  expect_esc_ends_it(r, fresh);
}

TEST(Endings, ABurstOfResizesEndsWithTheScreenExact) {
  const termios fresh = fresh_modes();
  Reader r;
  ASSERT_TRUE(r.started());
  ASSERT_TRUE(r.key(kPgDn, top_after_pages(1)));
  const int sizes[][2] = {{24, 80},  {25, 79}, {30, 100}, {12, 40},  {25, 80},
                          {50, 160}, {26, 81}, {1, 1},    {25, 200}, {100, 80}};
  for (int i = 0; i < 199; ++i) r.term.resize(sizes[i % 10][0], sizes[i % 10][1]);
  r.term.resize(25, 80);
  EXPECT_TRUE(r.settle([&] { return shows(r.term, top_after_pages(1)); }, 10000));
  EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
  EXPECT_TRUE(r.key(kPgDn, top_after_pages(2)));
  expect_esc_ends_it(r, fresh);
}

// Keys typed while nobody reads the terminal's output (a frozen link, a stopped terminal
// window). They come a few milliseconds apart, as typed, so each page move asks for a frame
// of its own (a burst would cost one frame, and PgDn, Home no frame at all): far more than a
// pty holds. The pacing only makes the load; no check depends on it.
void type_while_stalled(Reader& r, int pairs) {
  for (int i = 0; i < 2 * pairs; ++i) {
    const char* k = i % 2 ? kHome : kPgDn;
    ASSERT_EQ(write(r.term.master_fd(), k, std::strlen(k)), static_cast<ssize_t>(std::strlen(k)));
    usleep(3000);
  }
}

// Reading again after the stall, the terminal was handed back: the modes as found, nothing
// left on, and the screen the ending promises.
TEST(Endings, WhileTheTerminalDoesNotReadAnEndingStillEndsWithinItsDeadline) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* name;
    std::function<void(Reader&)> act;
    bool link_moves;  // the terminal reads again at once; else never before the end
    const char* status;
  };
  auto type = [](const char* k) {
    return [k](Reader& r) { ASSERT_EQ(write(r.term.master_fd(), k, std::strlen(k)), 1); };
  };
  auto deliver = [](int sig) { return [sig](Reader& r) { kill(r.term.pid(), sig); }; };
  const Case cases[] = {
      {"SIGTERM, the link moving again", deliver(SIGTERM), true, "signal TERM"},
      {"SIGINT, the link moving again", deliver(SIGINT), true, "signal INT"},
      {"Esc, the link moving again", type(kEsc), true, "exit 0"},
      {"SIGTERM, the link frozen for good", deliver(SIGTERM), false, "signal TERM"},
      {"Esc, the link frozen for good", type(kEsc), false, "exit 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    ASSERT_TRUE(r.started());
    type_while_stalled(r, 100);
    // Signals that repaint while stalled, as a window being resized would send.
    for (int i = 0; i < 5; ++i) kill(r.term.pid(), SIGWINCH);
    c.act(r);
    if (!c.link_moves) {
      EXPECT_TRUE(reaches_state(r.term.pid(), "Z", 1000))
          << "still running with the output stalled";
      EXPECT_EQ(status_text(r.end()), c.status);
      EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
      continue;
    }
    EXPECT_EQ(status_text(r.end()), c.status);
    if (std::string(c.status) == "exit 0") {
      EXPECT_TRUE(cleared(r.term));
    }
    expect_terminal_restored(r, fresh);
  }
}

// Keys go on working while the terminal takes nothing; once it reads again one frame brings it
// to the screen those keys made.
TEST(Endings, AfterAStallTheScreenIsExactlyTheReadersOwn) {
  const termios fresh = fresh_modes();
  Reader r;
  ASSERT_TRUE(r.started());
  type_while_stalled(r, 100);
  ASSERT_EQ(write(r.term.master_fd(), "\x1b[6~\x1b[6~\x1b[6~", 12), 12);
  EXPECT_TRUE(r.settle([&] { return shows(r.term, top_after_pages(3)); }, 10000))
      << r.term.screen_text();
  EXPECT_TRUE(r.key(kPgDn, top_after_pages(4)));
  expect_esc_ends_it(r, fresh);
}

// What a parent (or an earlier program) left on the standard descriptors changes nothing: the
// terminal's open file, which standard output shares, left O_NONBLOCK (frames that do not fit at
// once must still arrive whole), or standard input from elsewhere (keys still come from the
// terminal). The stall makes frames that do not fit.
TEST(Endings, WhatAParentLeftOnTheStandardDescriptorsChangesNothing) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* name;
    bool stdin_devnull;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"standard output left non-blocking",
       false,
       {"perl", "-MFcntl", "-e",
        "fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV",
        binary()}},
      {"standard input from /dev/null", true, {binary()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::SpawnOptions opts;
    opts.stdin_devnull = c.stdin_devnull;
    Reader r(opts, c.argv);
    ASSERT_TRUE(r.started());
    type_while_stalled(r, 100);
    EXPECT_TRUE(r.settle([&] { return shows(r.term, 1); }, 10000));
    ASSERT_EQ(status_text(r.term.wait_exit(0)), "still running");
    EXPECT_TRUE(r.key(kPgDn, top_after_pages(1)));
    EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
    expect_esc_ends_it(r, fresh);
    EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
  }
}

// Esc while the terminal is too small clears what it shows, as at full size.
TEST(Endings, EscWhileTooSmallClearsTheScreen) {
  const termios fresh = fresh_modes();
  Reader r;
  r.term.resize(20, 70);
  ASSERT_TRUE(r.settle([&] {
    return r.term.screen_text().find("needs a terminal of 80x25") != std::string::npos
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << r.term.screen_text();
  }));
  r.term.send(kEsc);
  EXPECT_EQ(status_text(r.end()), "exit 0");
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(r.term.row_text(y), std::string(70, ' ')) << "row " << y + 1;
    for (int c = 0; c < 70; ++c) {
      ASSERT_EQ(r.term.cell(y, c).bg, kTextBg) << "row " << y + 1 << " column " << c + 1;
    }
  }
  EXPECT_TRUE(cursor_at(r.term, 0, 0));
  expect_terminal_restored(r, fresh);
}

// Random bytes without the three that the terminal turns into signals, and without an Esc key:
// every ESC starts a sequence, so that nothing in them may end the reader.
std::string random_input(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const char intro[] = "[O]P_^X";
  std::string s;
  while (s.size() < size) {
    const auto b = static_cast<char>(rng() & 0xFF);
    if (b == '\x03' || b == '\x1c' || b == '\x1a') continue;
    s += b;
    if (b == '\x1b') s += intro[rng() % 7];
  }
  if (s.back() == '\x1b') s.pop_back();
  return s;
}

TEST(Endings, OneMebibyteOfRandomInput) {
  const termios fresh = fresh_modes();
  Reader r;
  ASSERT_TRUE(r.started());
  const long peak_before = peak_kib(r.term.pid());
  // CAN closes whatever sequence the random bytes left open, so the keys after it are keys.
  r.term.send(random_input(1 << 20, 20261218) + "\x18", 120000);
  ASSERT_TRUE(r.term.wait_input_taken(60000));
  // Read is not yet acted on: the random keys leave the view at the last top line already, and a
  // key sent while some are still queued could pair with them (a plain byte and the 0 of an
  // extended key taken as one key). The reader sleeps only once it has acted on every key.
  ASSERT_TRUE(reaches_state(r.term.pid(), "S", 60000));
  // Keys sent once it has read everything: their screens show it went through all of it.
  EXPECT_TRUE(r.key(kEnd, kLastTop));
  EXPECT_TRUE(r.key(kUp, kLastTop - 1));
  ASSERT_EQ(status_text(r.term.wait_exit(0)), "still running");
  EXPECT_LT(peak_kib(r.term.pid()) - peak_before, 8 * 1024) << "KiB of memory more at the peak";
  EXPECT_LE(r.idle(), kIdleTicks) << "CPU ticks used while waiting";
  expect_esc_ends_it(r, fresh);
}

// Standard output a pipe: the guide as plain text, all of it, and nothing on the terminal; also
// for a slow reader of a small pipe left non-blocking, where writes meet EAGAIN.
TEST(Endings, StandardOutputAPipeGetsTheWholeGuide) {
  const termios fresh = fresh_modes();
  std::string guide;
  for (int row = 1; row <= kLastShown; ++row) guide += doc_row(row);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"a pipe", {binary()}},
      {"a small pipe left non-blocking, read late",
       {"sh", "-c",
        "perl -MFcntl -e 'fcntl(STDOUT, 1031, 4096); "
        "fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die; "
        "exec @ARGV' \"$0\" | (sleep 0.3; cat)",
        binary()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::SpawnOptions opts;
    opts.stdout_pipe = true;
    Reader r(opts, c.argv);
    const std::string out = r.term.pipe_output(10000);
    EXPECT_EQ(status_text(r.end()), "exit 0");
    EXPECT_EQ(out, guide) << "the guide as plain text";
    EXPECT_EQ(r.raw, "") << "nothing on the terminal";
    expect_terminal_restored(r, fresh);
    EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
  }
}

// Standard output a file that cannot take the guide (a full disk): one line says so, nothing
// follows it, and the status tells a script the guide was not written.
TEST(Endings, AGuideThatCannotBeWrittenSaysSoOnceAndFails) {
  const termios fresh = fresh_modes();
  Reader r({}, {"/bin/sh", "-c", "exec \"$0\" >/dev/full", binary()});
  EXPECT_EQ(status_text(r.end()), "exit 1");
  EXPECT_EQ(r.raw,
            "tumbledoc: cannot write the guide: " + std::string(std::strerror(ENOSPC)) + "\r\n");
  expect_terminal_restored(r, fresh);
}

TEST(Endings, WithoutAUsableTerminalOneLineAndStatus2) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* name;
    std::string env;
    std::vector<std::string> argv;
    const char* says;  // what the line names
  };
  const Case cases[] = {
      {"TERM unset", "TERM", {binary()}, "TERM"},
      {"TERM far too long", "TERM=" + std::string(5000, 'x'), {binary()}, "too long"},
      // Nothing of it may reach the terminal in the line.
      {"TERM with control characters", "TERM=x\x1b[2Jy", {binary()}, "control character"},
      // Standard input, output, error and the signals' pipe leave no room for the terminal.
      {"too many open files",
       "TERM=xterm-256color",
       {"/bin/sh", "-c", "ulimit -n 5; exec \"$0\"", binary()},
       "open files"},
      {"TERM empty", "TERM=", {binary()}, "TERM"},
      {"TERM unknown", "TERM=no-such-terminal", {binary()}, "TERM"},
      {"TERM dumb", "TERM=dumb", {binary()}, "TERM"},
      // Its own session, without a controlling terminal: the screen is there, the keys are not.
      {"no terminal to read keys from",
       "TERM=xterm-256color",
       {"setsid", "-w", binary()},
       "/dev/tty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::SpawnOptions opts;
    opts.env = {c.env};
    Reader r(opts, c.argv);
    EXPECT_EQ(status_text(r.end()), "exit 2");
    // Standard error is the terminal here: the line is all that reaches it.
    EXPECT_TRUE(r.raw.starts_with("tumbledoc: ")) << r.raw;
    EXPECT_TRUE(r.raw.ends_with("\r\n")) << r.raw;
    EXPECT_EQ(std::count(r.raw.begin(), r.raw.end(), '\n'), 1) << r.raw;
    EXPECT_EQ(r.raw.find('\x1b'), std::string::npos) << "no control sequence";
    EXPECT_NE(r.raw.find(c.says), std::string::npos) << r.raw;
    expect_terminal_restored(r, fresh);
    EXPECT_LE(r.cpu_ms(), kCpuBudgetMs);
  }
}

}  // namespace
