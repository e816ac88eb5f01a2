// The reader against terminals that do not behave: one that answers no query, one whose reply
// comes apart on the wire, one that stops reading, one that floods it with keys, a second
// terminal for the screen, and terminfo entries that are broken, hostile or describe no screen
// at all. The real binary on pseudo-terminals, its output through libvterm; each case checks
// what the user is left with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/document.h"
#include "tests/reader_checks.h"
#include "tests/support/vtpty.h"

namespace {

using namespace reader;

const char kEsc[] = "\x1b", kPgDn[] = "\x1b[6~", kHome[] = "\x1b[H", kEnd[] = "\x1b[F";
const char kDown[] = "\x1b[B", kUp[] = "\x1b[A";
constexpr char kPush[] = "\x1b[>1u";

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::int64_t ms_since(std::int64_t start_ns) {
  return (vt::now_ns() - start_ns) / 1'000'000;
}

// The children of a single-threaded process, as the kernel lists them.
std::vector<pid_t> children(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t c; f >> c;) out.push_back(c);
  return out;
}

testing::AssertionResult on_screen(const vt::PtyTerm& t, const std::string& text) {
  if (t.screen_text().find(text) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no \"" << text << "\" on\n" << t.screen_text();
}

// The frame's text at top line `top`, whatever its colours: for entries without them.
testing::AssertionResult text_at(const vt::PtyTerm& t, int top) {
  auto row = [&](int r, const std::string& want) -> testing::AssertionResult {
    if (t.row_text(r).substr(0, 80) == want) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << r + 1 << " is \"" << t.row_text(r) << "\"";
  };
  if (auto r = row(0, std::string(kTitle) + " "); !r) return r;
  for (int y = 1; y <= 23; ++y) {
    if (auto r = row(y, text_row(top + y - 1)); !r) return r;
  }
  return row(24, std::string(kStatus) + " ");
}

// Text written in the terminal's own colours, as a shell writes it.
testing::AssertionResult default_pen(const vt::PtyTerm& t, int row, int from, int to) {
  for (int c = from; c < to; ++c) {
    const vt::Cell cell = t.cell(row, c);
    if (cell.fg != -1 || cell.bg != -1 || cell.reverse || cell.bold || cell.blink) {
      return testing::AssertionFailure()
             << "row " << row + 1 << " column " << c + 1 << " in fg " << cell.fg << " bg "
             << cell.bg << (cell.reverse ? " reverse" : "");
    }
  }
  return testing::AssertionSuccess();
}

// Cells in reverse video, as the bars are on a terminal without colours.
testing::AssertionResult reversed(const vt::PtyTerm& t, int row, int from, int to) {
  for (int c = from; c < to; ++c) {
    if (!t.cell(row, c).reverse)
      return testing::AssertionFailure()
             << "row " << row + 1 << " column " << c + 1 << " not reversed";
  }
  return testing::AssertionSuccess();
}

// The row that starts with `text`, or -1.
int row_starting(const vt::PtyTerm& t, const std::string& text) {
  for (int r = 0; r < t.rows(); ++r) {
    if (t.row_text(r).starts_with(text)) return r;
  }
  return -1;
}

// ---- the session ------------------------------------------------------------------------

struct Setup {
  std::vector<std::string> argv = {binary()};
  std::vector<std::string> env = {};
  int rows = 25, cols = 80;
  bool answers = true;  // answers device attributes, as xterm and libvterm do
  bool kitty = false;   // ... and speaks the kitty keyboard protocol
};

struct Session {
  vt::PtyTerm term;
  std::string raw;  // everything the terminal was sent
  pid_t reader_pid = -1;

  explicit Session(const Setup& s) : term(s.rows, s.cols) {
    term.set_answers(s.answers);
    term.set_kitty_keyboard(s.kitty);
    vt::SpawnOptions opts;
    // The Esc wait is the local one: no ssh, no multiplexer.
    opts.env = {
        "TERM=xterm-256color", "LINES", "COLUMNS", "SSH_CONNECTION", "SSH_TTY", "TMUX", "STY"};
    opts.env.insert(opts.env.end(), s.env.begin(), s.env.end());
    term.spawn(s.argv, opts);
    if (s.argv.front() == binary()) reader_pid = term.pid();
  }
  // A reader still there after the test would be left stopped, or running without a parent.
  ~Session() {
    const std::vector<pid_t> left = children(term.pid());
    if (std::find(left.begin(), left.end(), reader_pid) != left.end()) kill(reader_pid, SIGKILL);
  }
  testing::AssertionResult settle(const std::function<testing::AssertionResult()>& pred,
                                  int timeout_ms = 5000) {
    term.pump_until([&] { return static_cast<bool>(pred()); }, timeout_ms);
    term.pump(20);
    raw += term.take_output();
    return pred();
  }
  testing::AssertionResult started() {
    return settle([&] { return shows(term, 1); });
  }
  testing::AssertionResult says(const std::string& text, int timeout_ms = 5000) {
    return settle([&] { return on_screen(term, text); }, timeout_ms);
  }
  // The reader, when a wrapper (a shell) started it: the wrapper's one child.
  pid_t reader() {
    const std::int64_t until = vt::now_ns() + 3'000'000'000;
    while (reader_pid < 0 && vt::now_ns() < until) {
      const std::vector<pid_t> c = children(term.pid());
      if (c.size() == 1) reader_pid = c.front();
      usleep(1000);
    }
    return reader_pid;
  }
  std::optional<int> end(int timeout_ms = 3000) {
    auto st = term.wait_exit(timeout_ms);
    raw += term.take_output();
    return st;
  }
};

// Shell commands around the reader ("$0"): what its parent says of it.
const char kReportStatus[] = "set -m; \"$0\"; echo \"status $?\"; sleep 10";
const char kStopThenFg[] = "set -m; \"$0\"; echo \"stopped $?\"; read _; fg; echo \"ended $?\"";

// ---- a terminal that answers nothing ----------------------------------------------------

// Emacs's term, expect scripts and bare emulators answer neither query: once the reply's
// window has passed, an ending or a stop is as quick as on any terminal. The bound sits far
// above the Esc wait and below the three quarters of a second that waiting for the reply, or
// for half a second more, costs.
TEST(Hostile, OnASilentTerminalNoEndingWaitsForAReply) {
  struct Case {
    const char* key;
    const char* state;       // how the reader is left: Z ended, T stopped
    const char* shell_says;  // none: the shell ends with the reader, by the same signal
  };
  const Case cases[] = {
      {kEsc, "Z", "status 0"},
      {"\x03", "Z", nullptr},
      {"\x1a", "T", "status 148"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state + std::string(c.shell_says != nullptr ? c.shell_says : ""));
    Session r({.argv = {"/bin/sh", "-c", kReportStatus, binary()}, .answers = false});
    ASSERT_TRUE(r.started());
    ASSERT_GT(r.reader(), 0);
    r.term.pump(2000, 1500);  // well past the reply's window: the scene, not a check
    const std::int64_t pressed = vt::now_ns();
    r.term.send(c.key);
    EXPECT_TRUE(reaches_state(r.reader_pid, c.state, 3000));
    EXPECT_LT(ms_since(pressed), 500) << "ms from the key to the reader " << c.state;
    if (c.shell_says != nullptr) {
      EXPECT_TRUE(r.says(c.shell_says));
    } else {
      EXPECT_EQ(status_text(r.end()), "signal INT");
    }
  }
}

// A second Ctrl-Z while the reader is still giving the terminal back is spent with the first:
// one fg brings it back, and it stays.
TEST(Hostile, ASecondCtrlZWhileStoppingDoesNotOutliveFg) {
  const termios fresh = fresh_modes();
  // Silent, so that the stop still waits for the reply the start-up query may get.
  Session r({.argv = {"/bin/sh", "-c", kStopThenFg, binary()}, .answers = false});
  ASSERT_TRUE(r.started());
  r.term.send("\x1a");
  usleep(100'000);  // within the reply's window: the scene
  r.term.send("\x1a");
  ASSERT_TRUE(r.says("stopped 148"));
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  r.term.send("\n");
  EXPECT_TRUE(r.settle([&] { return shows(r.term, 1); })) << "not repainted after fg";
  r.term.send(kPgDn);
  EXPECT_TRUE(r.settle([&] { return shows(r.term, 24); })) << "stopped again after fg";
  r.term.send(kEsc);
  EXPECT_TRUE(r.says("ended 0"));
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
}

// An ending signal while a Ctrl-Z is giving the terminal back ends the reader: it is not spent
// with the stop.
TEST(Hostile, AnEndingSignalWhileStoppingEndsTheReader) {
  const termios fresh = fresh_modes();
  const struct {
    int sig;
    const char* shell_says;
  } cases[] = {{SIGTERM, "status 143"}, {SIGHUP, "status 129"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    Session r({.argv = {"/bin/sh", "-c", kReportStatus, binary()}, .answers = false});
    ASSERT_TRUE(r.started());
    ASSERT_GT(r.reader(), 0);
    r.term.send("\x1a");
    usleep(100'000);  // within the reply's window, which the stop waits for: the scene
    kill(r.reader_pid, c.sig);
    EXPECT_TRUE(r.says(c.shell_says));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// Stopped, then killed by the shell (whose kill sends a continue after the signal): the reader
// gave the terminal back at the stop, so it ends without a byte more, at once, wherever the
// continue left it. With tostop a write would stop it again; without, it would land in the
// shell's line; continued in the background (bg), taking the modes back would stop it again.
TEST(Hostile, AStoppedReaderThatIsKilledEndsWithoutWriting) {
  const termios fresh = fresh_modes();
  const struct {
    const char* name;
    const char* before;      // shell commands before the reader starts
    const char* after_stop;  // ... and between the stop and the kill
    tcflag_t lflag;          // what `before` sets in the terminal's modes
  } cases[] = {
      {"plain", "", "", 0},
      {"with tostop", "stty tostop; ", "", TOSTOP},
      {"continued in the background first", "", "bg; sleep 0.3; ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // bash's wait returns for a stop too: it asks again while the job is stopped, and tells of
    // the job's end as it sees it.
    const std::string script = std::string("set -m; ") + c.before +
                               "\"$0\"; echo \"stopped $?\"; " + c.after_stop +
                               "pid=$(jobs -p %1); kill %1; for i in 1 2 3 4 5 6 7 8 9 10; do "
                               "wait $pid 2>/dev/null; rc=$?; [ $rc -lt 146 ] && break; sleep 0.1; "
                               "done; "
                               "echo \"ended $rc\"; sleep 10";
    Session r({.argv = {"bash", "-c", script, binary()}});
    ASSERT_TRUE(r.started());
    ASSERT_GT(r.reader(), 0);
    r.term.send("\x1a");
    ASSERT_TRUE(r.says("stopped 148"));
    const std::size_t stopped = r.raw.find("stopped 148");
    EXPECT_TRUE(reaches_state(r.reader_pid, "Z", 3000)) << "not ended by the kill";
    // Its status from wait, or bash's notice of it when bash reaped the job first.
    EXPECT_TRUE(r.settle([&] {
      return on_screen(r.term, "ended 143") ? testing::AssertionSuccess()
                                            : on_screen(r.term, "Terminated");
    }));
    EXPECT_EQ(r.raw.find('\x1b', stopped), std::string::npos)
        << "written after the stop: " << r.raw.substr(stopped);
    termios want = fresh;
    want.c_lflag |= c.lflag;
    EXPECT_TRUE(same_modes(r.term.slave_termios(), want));
  }
}

// ---- a reply split on the wire ----------------------------------------------------------

// The replies come 50 ms apart in two pieces, as a slow link may deliver them: no piece is a
// key, the reader goes on, and the flags' reply still tells it the protocol is there.
TEST(Hostile, ASplitReplyIsStillTheReply) {
  struct Case {
    const char* name;
    const char* first;
    const char* rest;
    bool kitty;  // the replies say the protocol is there: the reader pushes its flags
  };
  const Case cases[] = {
      {"device attributes, cut after its ESC", "\x1b", "[?62;22c", false},
      {"the flags' reply, cut after its ESC", "\x1b", "[?1u\x1b[?62c", true},
      {"the flags' reply, cut inside", "\x1b[?1", "u\x1b[?62c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers nothing by itself: the test types the replies.
    Session r({.answers = false});
    ASSERT_TRUE(r.started());
    r.term.send(c.first);
    usleep(50'000);  // the gap on the wire: the scene
    r.term.send(c.rest);
    r.term.send(kPgDn);
    EXPECT_TRUE(r.settle([&] { return shows(r.term, 24); })) << "the reply made a key";
    EXPECT_EQ(count(r.raw, kPush), c.kitty ? 1u : 0u);
    kill(r.term.pid(), SIGTERM);
    EXPECT_EQ(status_text(r.end()), "signal TERM") << "ended before the signal";
  }
}

// The reply's ESC comes just before the second the reply is awaited for is over, and its rest
// just after: still the reply, not the Esc key, and not bytes for the shell, also when an
// ending comes between the two. The scene counts only when this side wrote on time; a loaded
// machine may need another go.
TEST(Hostile, AReplyWhoseEscComesJustInsideTheWindowIsStillTheReply) {
  constexpr std::int64_t kEscAt = 975, kRestAt = 1010, kLate = 8;
  const char script[] = "\"$0\"; read -t 1 x; echo \"shell got [$x]\"; sleep 10";
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "SIGTERM between the two" : "nothing between the two");
    int scenes = 0;
    for (int attempt = 1; attempt <= 5 && scenes == 0; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      // Silent: the test types the reply.
      Session r({.argv = {"bash", "-c", script, binary()}, .answers = false});
      ASSERT_TRUE(r.term.pump_until(
          [&] {
            r.raw += r.term.take_output();
            return r.raw.find("\x1b[?u\x1b[c") != std::string::npos;
          },
          5000));
      const std::int64_t queried = vt::now_ns();  // the terminal has taken the query by now
      ASSERT_GT(r.reader(), 0);
      auto wait_until = [&](std::int64_t ms) {
        while (ms_since(queried) < ms) r.term.pump(1, 1);
      };
      wait_until(kEscAt);
      ASSERT_EQ(write(r.term.master_fd(), kEsc, 1), 1);
      const std::int64_t esc = ms_since(queried);
      if (ending) kill(r.reader_pid, SIGTERM);
      wait_until(kRestAt);
      const std::string rest = "[?62;22c";
      ASSERT_EQ(write(r.term.master_fd(), rest.data(), rest.size()),
                static_cast<ssize_t>(rest.size()));
      const std::int64_t rest_at = ms_since(queried);
      if (esc > kEscAt + kLate || rest_at > kRestAt + kLate) continue;  // not the scene
      ++scenes;
      if (!ending) {
        r.term.send(kPgDn);
        EXPECT_TRUE(r.settle([&] { return shows(r.term, 24); })) << "the reply made a key";
        kill(r.reader_pid, SIGTERM);
      }
      EXPECT_TRUE(r.says("shell got []"));
      EXPECT_EQ(r.term.screen_text().find("62;22c"), std::string::npos) << "the reply's rest";
    }
    EXPECT_EQ(scenes, 1) << "the writes never came on time";
  }
}

// ---- a terminal that stops reading ------------------------------------------------------

// Keys typed a few milliseconds apart while nobody reads the terminal's output, each asking
// for a frame of its own (full redraws and one-row scrolls with their scroll region), far more
// than a pty holds.
void type_while_stalled(Session& r, int rounds) {
  const char* keys[] = {kPgDn, kDown, kUp, kHome};
  for (int i = 0; i < rounds; ++i) {
    for (const char* k : keys) {
      ASSERT_EQ(write(r.term.master_fd(), k, std::strlen(k)), static_cast<ssize_t>(std::strlen(k)));
      usleep(2000);
    }
  }
}

// Esc while the terminal reads nothing; then the link moves. The frame the terminal never took
// must not reach it after the ending: the shell then prints on a terminal with no scroll
// region and the default pen, every byte of its output intact.
TEST(Hostile, EscOnAStalledTerminalLeavesTheShellAWholeTerminal) {
  const termios fresh = fresh_modes();
  // The shell's lines scroll the whole screen; its builtins only, so the reader is its one child.
  const char script[] =
      "\"$0\"; rc=$?; i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done; "
      "echo \"RC=$rc\"";
  for (int run = 1; run <= 30; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Session r({.argv = {"/bin/sh", "-c", script, binary()}});
    ASSERT_TRUE(r.started());
    ASSERT_GT(r.reader(), 0);
    type_while_stalled(r, 25);
    ASSERT_EQ(write(r.term.master_fd(), kEsc, 1), 1);
    ASSERT_TRUE(reaches_state(r.reader_pid, "Z", 3000)) << "the ending waited for the link";
    // The link moves.
    ASSERT_EQ(status_text(r.end(10000)), "exit 0");
    // 31 lines from the top-left corner of the cleared screen: lines 8 to 30, then RC=0.
    for (int i = 8; i <= 31; ++i) {
      const std::string want = i <= 30 ? "line " + std::to_string(i) : "RC=0";
      ASSERT_EQ(r.term.row_text(i - 8).substr(0, want.size() + 1), want + " ")
          << r.term.screen_text();
      EXPECT_TRUE(default_pen(r.term, i - 8, 0, static_cast<int>(want.size())));
    }
    EXPECT_TRUE(cursor_at(r.term, 24, 0));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// The same on a terminal with the kitty keyboard protocol pushed: the ending that drops the
// frame still pops it, or the shell would get Ctrl-C as CSI 99;5u.
TEST(Hostile, EscOnAStalledTerminalStillPopsTheKeyboard) {
  const termios fresh = fresh_modes();
  Session r({.kitty = true});
  ASSERT_TRUE(r.started());
  ASSERT_TRUE(
      r.settle([&] { return testing::AssertionResult(r.term.kitty_flags() == 1) << "no push"; }));
  type_while_stalled(r, 25);
  ASSERT_EQ(write(r.term.master_fd(), "\x1b[27u", 6), 6);  // Esc, as the protocol sends it
  ASSERT_TRUE(reaches_state(r.term.pid(), "Z", 3000)) << "the ending waited for the link";
  EXPECT_EQ(status_text(r.end(10000)), "exit 0");  // the link moves
  EXPECT_TRUE(r.raw.find("\x18") != std::string::npos) << "the frame was not cut: not the case";
  {
    std::ofstream dbg("/tmp/rel_raw.bin");
    dbg << r.raw;
  }
  EXPECT_EQ(r.term.kitty_flags(), 0) << "the keyboard left in the reader's mode";
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
}

// The device attributes' reply comes while the terminal reads nothing, just before a Ctrl-Z:
// the push it asks for is queued behind the frame the stop drops, so it never reaches the
// terminal. fg must push it all the same, or Esc would fall back to the timed wait.
TEST(Hostile, APushQueuedWhenCtrlZComesIsPushedAfterFg) {
  const termios fresh = fresh_modes();
  // Answers the flags query only: the test types the device attributes' reply itself.
  Session r({.argv = {"/bin/sh", "-c", kStopThenFg, binary()}, .answers = false, .kitty = true});
  ASSERT_TRUE(r.started());
  ASSERT_GT(r.reader(), 0);
  type_while_stalled(r, 25);
  const char reply[] = "\x1b[?62;22c";
  ASSERT_EQ(write(r.term.master_fd(), reply, std::strlen(reply)),
            static_cast<ssize_t>(std::strlen(reply)));
  // Nothing of the output is read until the reader has stopped: the push stays queued behind
  // the frame the terminal has not taken, and the stop drops both.
  const std::int64_t until = vt::now_ns() + 3'000'000'000;
  while (r.term.unread_input() > 0 && vt::now_ns() < until) usleep(1000);
  ASSERT_EQ(r.term.unread_input(), 0u);
  ASSERT_EQ(write(r.term.master_fd(), "\x1a", 1), 1);  // Ctrl-Z
  ASSERT_TRUE(reaches_state(r.reader_pid, "T", 3000)) << "not stopped";
  ASSERT_TRUE(r.says("stopped 148"));
  EXPECT_EQ(r.term.kitty_flags(), 0) << "stopped with the keyboard in the reader's mode";
  r.term.send("\n");
  EXPECT_TRUE(r.settle([&] {
    return testing::AssertionResult(r.term.kitty_flags() == 1) << "not pushed after fg";
  }));
  EXPECT_TRUE(r.settle([&] { return shows(r.term, 1); }));
  r.term.send("\x1b[27u");  // Esc, as the protocol sends it
  EXPECT_TRUE(r.says("ended 0"));
  EXPECT_EQ(r.term.kitty_flags(), 0) << "the keyboard left in the reader's mode";
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
}

// ---- a flood of keys --------------------------------------------------------------------

// Writes keys to the terminal as fast as it takes them, from a process of its own, until it is
// destroyed or `ms` pass.
class Flood {
 public:
  Flood(int master_fd, const std::string& keys, int ms) {
    std::string buf;
    while (buf.size() + keys.size() <= 65536) buf += keys;
    const std::int64_t until = vt::now_ns() + std::int64_t{ms} * 1'000'000;
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ != 0) return;
    while (vt::now_ns() < until) {
      pollfd p{master_fd, POLLOUT, 0};
      if (poll(&p, 1, 50) > 0 && write(master_fd, buf.data(), buf.size()) < 0 && errno == EIO) {
        break;
      }
    }
    _exit(0);
  }
  ~Flood() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// A signal that ends the reader takes effect while keys keep arriving faster than the reader
// handles them, within the ending's deadline and not when the flood stops.
TEST(Hostile, AnEndingSignalIsNotHeldBackByAFloodOfKeys) {
  const termios fresh = fresh_modes();
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int sig : signals) {
    SCOPED_TRACE(sigabbrev_np(sig));
    Session r({});
    ASSERT_TRUE(r.started());
    // Page keys: each rewrites the whole model, so every read finds more keys waiting.
    Flood flood(r.term.master_fd(), std::string(kPgDn) + "\x1b[5~", 15000);
    r.term.pump(1000, 300);  // the flood under way, its frames read: the scene
    const std::int64_t sent = vt::now_ns();
    kill(r.term.pid(), sig);
    EXPECT_EQ(status_text(r.end(8000)), std::string("signal ") + sigabbrev_np(sig));
    // A quarter of a second unloaded, a few seconds under the sanitizers beside the whole
    // suite; a reader that waits for the flood to stop takes fourteen.
    EXPECT_LT(ms_since(sent), 6000) << "ms from the signal to the end";
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// ---- stop and continue, in the order they came ------------------------------------------

// The reader in a process group of its own in the foreground, its parent in the session but not
// in the group (so a stop is a stop), waiting for it to end and ignoring its stops: no shell's
// job control between the signals and the reader.
const char kForegroundChild[] = R"(
use POSIX;
my $pid = fork // die "fork: $!";
if ($pid == 0) {
  setpgid(0, 0);
  select(undef, undef, undef, 0.001) until tcgetpgrp(0) == getpgrp();
  exec @ARGV or POSIX::_exit(127);
}
setpgid($pid, $pid);
tcsetpgrp(0, $pid);
waitpid($pid, 0);
)";

// 500 stop-continue pairs 0.8 ms apart, ending with a continue: the reader is running after
// them, and keys show it. The last of the signals decides, whatever the reader was doing.
TEST(Hostile, AfterABurstOfStopsAndContinuesTheLastOneWins) {
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Silent, and the burst within the reply's window: each stop waits for the reply while
    // signals keep coming.
    Session r({.argv = {"perl", "-e", kForegroundChild, binary()}, .answers = false});
    ASSERT_TRUE(r.started());
    const pid_t reader = r.reader();
    ASSERT_GT(reader, 0);
    // The terminal reads nothing meanwhile: the repaints fill it, and the reader falls behind
    // the signals, as on a slow link.
    for (int i = 0; i < 500; ++i) {
      kill(reader, SIGTSTP);
      usleep(400);
      kill(reader, SIGCONT);
      usleep(400);
    }
    // A key that comes while the reader is still giving the terminal back is dropped with
    // whatever else was typed ahead: End, the same screen however often it comes, is typed
    // until it shows.
    bool running = false;
    for (int i = 0; i < 20 && !running; ++i) {
      r.term.send(kEnd);
      running = r.settle([&] { return shows(r.term, doc_last_top); }, 500);
    }
    EXPECT_TRUE(running) << "left stopped";
    kill(reader, SIGTERM);
    EXPECT_TRUE(reaches_state(reader, "Z", 3000));
  }
}

// A resize storm (a tiling window manager, a corner dragged) and then one signal more: that
// one is acted on at once, without a key to wake the reader. Thousands of resizes come faster
// than the reader drains them, so one drain meets far more of them than any fixed count.
TEST(Hostile, ASignalAfterAResizeStormIsActedOnWithoutAKey) {
  const struct {
    int sig;
    const char* state;  // Z ended, T stopped
    const char* shell_says;
  } cases[] = {{SIGTERM, "Z", "status 143"},
               {SIGINT, "Z", nullptr},
               {SIGHUP, "Z", "status 129"},
               {SIGTSTP, "T", "status 148"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    Session r({.argv = {"/bin/sh", "-c", kReportStatus, binary()}});
    ASSERT_TRUE(r.started());
    ASSERT_GT(r.reader(), 0);
    r.term.pump(100, 1500);  // the reply has come: nothing waits for it
    for (int i = 0; i < 5000; ++i) kill(r.reader_pid, SIGWINCH);
    const std::int64_t sent = vt::now_ns();
    kill(r.reader_pid, c.sig);
    if (!reaches_state(r.reader_pid, c.state, 3000)) {
      ADD_FAILURE() << "the signal waits for a key";
      continue;
    }
    EXPECT_LT(ms_since(sent), 1000) << "ms from the signal to the reader " << c.state;
    if (c.shell_says != nullptr) {
      EXPECT_TRUE(r.says(c.shell_says));
    } else {
      EXPECT_EQ(status_text(r.end()), "signal INT");
    }
  }
}

// ---- fatal signals ----------------------------------------------------------------------

// A crash, or a signal whose default is to end the process, still gives the terminal back:
// its modes, and the keyboard protocol popped, before the process dies of the signal.
TEST(Hostile, AFatalSignalRestoresTheTerminalFirst) {
  const termios fresh = fresh_modes();
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the reader inherits it: no core files from the crashes
  const int fatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGPIPE, SIGALRM,
                       SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
  for (int sig : fatal) {
    SCOPED_TRACE(sigabbrev_np(sig));
    Session r({.kitty = true});
    ASSERT_TRUE(r.started());
    ASSERT_TRUE(
        r.settle([&] { return testing::AssertionResult(r.term.kitty_flags() == 1) << "no push"; }));
    kill(r.term.pid(), sig);
    EXPECT_EQ(status_text(r.end()), std::string("signal ") + sigabbrev_np(sig));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
    EXPECT_EQ(r.term.kitty_flags(), 0) << "the keyboard left in the reader's mode";
  }
}

// ---- strings the terminal sends ---------------------------------------------------------

// A lone ESC after a string that never ended is the Esc key, not the start of its terminator.
TEST(Hostile, EscAfterAnUnterminatedStringIsEsc) {
  const termios fresh = fresh_modes();
  const struct {
    const char* name;
    const char* bytes;
  } strings[] = {{"OSC", "\x1b]0;a title"}, {"DCS", "\x1bP1$r"}, {"APC", "\x1b_application"}};
  for (const auto& s : strings) {
    SCOPED_TRACE(s.name);
    Session r({});
    ASSERT_TRUE(r.started());
    r.term.send(s.bytes);
    r.term.send(kEsc);
    EXPECT_EQ(status_text(r.end()), "exit 0");
    EXPECT_TRUE(cleared(r.term));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// ---- the screen on another terminal -----------------------------------------------------

// Standard output is another terminal than the keys' (a second window given by name): the
// screen's terminal has its own modes, raw output among them while the reader runs, and gets
// them back at every ending and stop.
TEST(Hostile, TheScreenOnAnotherTerminal) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* name;
    std::function<void(Session&)> end;  // none: Ctrl-Z, fg, then Esc
    const char* status;                 // the reader's, as its shell reports it
  };
  const Case cases[] = {
      {"Esc", [](Session& r) { r.term.send(kEsc); }, "ended 0"},
      {"SIGTERM", [](Session& r) { kill(r.reader(), SIGTERM); }, "ended 143"},
      {"Ctrl-Z, fg, then Esc", nullptr, "ended 0"},
  };
  const char script[] =
      "set -m; \"$0\" > \"$1\"; rc=$?; "
      "if [ $rc = 148 ]; then echo \"stopped $rc\"; read _; fg; rc=$?; fi; echo \"ended $rc\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::PtyTerm screen(25, 80);
    screen.set_answers(false);  // its answers would go to a terminal nobody reads
    screen.spawn({"sleep", "30"});
    char name[128];
    ASSERT_EQ(ptsname_r(screen.master_fd(), name, sizeof name), 0);
    Session r({.argv = {"/bin/sh", "-c", script, binary(), name}});
    auto screen_shows = [&](int top) {
      screen.pump_until([&] { return static_cast<bool>(shows(screen, top)); }, 5000);
      return shows(screen, top);
    };
    ASSERT_TRUE(screen_shows(1));
    r.term.send(kPgDn);
    EXPECT_TRUE(screen_shows(24)) << "rows not where the frame put them";
    if (c.end != nullptr) {
      c.end(r);
    } else {
      r.term.send("\x1a");
      ASSERT_TRUE(r.says("stopped 148"));
      EXPECT_TRUE(same_modes(screen.slave_termios(), fresh)) << "stopped";
      r.term.send("\n");
      screen.pump(50, 200);
      r.term.send(kPgDn);
      EXPECT_TRUE(screen_shows(47)) << "after fg";
      r.term.send(kEsc);
    }
    EXPECT_TRUE(r.says(c.status));
    screen.pump(50);
    EXPECT_TRUE(same_modes(screen.slave_termios(), fresh)) << "the screen's terminal";
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh)) << "the keys' terminal";
  }
}

// The screen's terminal is not the keys': what it would answer to a query goes to its own input,
// for whatever reads it there (the shell at its prompt), never to the reader. It is asked
// nothing, so nothing is left there.
TEST(Hostile, TheScreenOnAnotherTerminalIsAskedNothing) {
  vt::PtyTerm screen(25, 80);  // answers device attributes, as xterm does
  // Raw, so that an answer without a newline counts as waiting to be read.
  screen.spawn({"/bin/sh", "-c", "stty raw -echo; exec sleep 30"});
  screen.pump_until([&] { return (screen.slave_termios().c_lflag & ICANON) == 0; }, 5000);
  ASSERT_EQ(screen.slave_termios().c_lflag & ICANON, 0u) << "the screen's terminal not raw";
  char name[128];
  ASSERT_EQ(ptsname_r(screen.master_fd(), name, sizeof name), 0);
  Session r({.argv = {"/bin/sh", "-c", "exec \"$0\" > \"$1\"", binary(), name}});
  r.reader_pid = r.term.pid();
  screen.pump_until([&] { return static_cast<bool>(shows(screen, 1)); }, 5000);
  ASSERT_TRUE(shows(screen, 1));
  r.term.send(kEsc);
  EXPECT_EQ(status_text(r.end()), "exit 0");
  screen.pump(50);
  const int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int waiting = -1;
  EXPECT_EQ(ioctl(fd, FIONREAD, &waiting), 0);
  close(fd);
  EXPECT_EQ(waiting, 0) << "answers left in the screen's terminal for its shell";
}

// No signal tells of a resize of the screen's terminal when it is not the keys': its size is
// looked at once a second, and the screen follows it.
TEST(Hostile, TheScreenOnAnotherTerminalFollowsItsSize) {
  vt::PtyTerm screen(25, 80);
  screen.set_answers(false);  // its answers would go to a terminal nobody reads
  screen.spawn({"sleep", "30"});
  char name[128];
  ASSERT_EQ(ptsname_r(screen.master_fd(), name, sizeof name), 0);
  Session r({.argv = {"/bin/sh", "-c", "exec \"$0\" > \"$1\"", binary(), name}});
  r.reader_pid = r.term.pid();
  auto screen_says = [&](const std::function<testing::AssertionResult()>& pred) {
    screen.pump_until([&] { return static_cast<bool>(pred()); }, 5000);
    return pred();
  };
  ASSERT_TRUE(screen_says([&] { return shows(screen, 1); }));
  screen.resize(20, 70);
  ASSERT_TRUE(screen_says([&] { return on_screen(screen, "needs a terminal of 80x25"); }));
  screen.resize(25, 80);
  EXPECT_TRUE(screen_says([&] { return shows(screen, 1); }));
  r.term.send(kPgDn);
  EXPECT_TRUE(screen_says([&] { return shows(screen, 24); }));
  kill(r.reader_pid, SIGTERM);
  EXPECT_EQ(status_text(r.end()), "signal TERM");
}

// The same when the screen's terminal cannot be opened again by name (no descriptor left for
// it): the screen goes through standard output as it stands, and every signal still acts as
// on the usual path, the resets (scroll region, colours) reaching the screen's terminal.
TEST(Hostile, TheScreenOnAnotherTerminalThroughStandardOutputItself) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' checks need descriptors of their own, which this case takes away.
  GTEST_SKIP() << "the limit of open files leaves the sanitizers no descriptor";
#endif
  const termios fresh = fresh_modes();
  const struct {
    int sig;
    bool fatal;  // the crash path's resets; else the ending's, which leaves the frame
  } cases[] = {
      {SIGALRM, true}, {SIGUSR1, true}, {SIGUSR2, true}, {SIGTERM, false}, {SIGINT, false}};
  for (const auto [sig, fatal] : cases) {
    SCOPED_TRACE(sigabbrev_np(sig));
    vt::PtyTerm screen(25, 80);
    screen.set_answers(false);  // its answers would go to a terminal nobody reads
    screen.spawn({"sleep", "30"});
    char name[128];
    ASSERT_EQ(ptsname_r(screen.master_fd(), name, sizeof name), 0);
    // Standard input, output and error, the keys' terminal and the signals' pipe: six.
    Session r(
        {.argv = {"/bin/sh", "-c", "exec > \"$1\"; ulimit -n 6; exec \"$0\"", binary(), name}});
    r.reader_pid = r.term.pid();
    screen.pump_until([&] { return static_cast<bool>(shows(screen, 1)); }, 5000);
    ASSERT_TRUE(shows(screen, 1));
    screen.take_output();
    kill(r.reader_pid, sig);
    EXPECT_EQ(status_text(r.end()), std::string("signal ") + sigabbrev_np(sig));
    screen.pump(50);
    const std::string after = screen.take_output();
    if (fatal) {
      EXPECT_NE(after.find("\x1b[1;25r"), std::string::npos) << "no scroll region reset";
    }
    EXPECT_NE(after.find("\x1b[m"), std::string::npos) << "no colour reset";
    EXPECT_TRUE(same_modes(screen.slave_termios(), fresh)) << "the screen's terminal";
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh)) << "the keys' terminal";
  }
}

// Standard output is the master side of a pseudo-terminal (a program's own terminal emulator
// passing its master on): the screen goes there as it stands, not to a new pseudo-terminal that
// opening /dev/ptmx again would make. Its other side may pause for longer than one blocking
// write may take (a busy emulator): the write cut short by the timer is a pause, not a
// terminal gone.
TEST(Hostile, TheScreenOnThePseudoTerminalMasterItWasGiven) {
  const termios fresh = fresh_modes();
  for (const bool pauses : {false, true}) {
    SCOPED_TRACE(pauses ? "its other side pausing for a second" : "read at once");
    Session r({.argv = {THROUGH_MASTER, binary()}});
    ASSERT_GT(r.reader(), 0);
    ASSERT_TRUE(r.started()) << "nothing reached the master's other side";
    if (pauses) {
      kill(r.term.pid(), SIGSTOP);  // the other side reads nothing
      type_while_stalled(r, 25);
      usleep(1'000'000);  // the pause: the scene
      kill(r.term.pid(), SIGCONT);
      EXPECT_TRUE(r.settle([&] { return shows(r.term, 1); }, 10000));
      ASSERT_EQ(status_text(r.term.wait_exit(0)), "still running");
    }
    r.term.send(kPgDn);
    EXPECT_TRUE(r.settle([&] { return shows(r.term, 24); }));
    r.term.send(kEsc);
    EXPECT_EQ(status_text(r.end()), "exit 0");
    EXPECT_TRUE(cleared(r.term));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// ---- terminfo entries -------------------------------------------------------------------

// A pen reset of 88 bytes, each part of it harmless: terminfo source, where \E is ESC.
const std::string kLongSgr0 = [] {
  std::string s = R"(\E(B)";
  for (int i = 0; i < 27; ++i) s += R"(\E[m)";
  return s + R"(\E[0m)";
}();

// An entry made from xterm-256color's: capabilities replaced, or dropped (an empty value).
struct Derived {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
};
const Derived kDerived[] = {
    {"td-setaf-s", {{"setaf", R"(\E[3%p1%sm)"}}},
    {"td-csr-s", {{"csr", R"(\E[%i%p1%s;%p2%dr)"}}},
    {"td-ech-s", {{"ech", R"(\E[%p1%sX)"}}},
    {"td-ech-l", {{"ech", R"(\E[%p1%l%dX)"}}},
    {"td-noclear", {{"clear", ""}}},
    {"td-noclear-noed", {{"clear", ""}, {"ed", ""}}},
    {"td-nosgr0", {{"sgr0", ""}}},
    {"td-nobce", {{"bce", ""}}},
    // A reset of the pen far longer than any terminal's own (xterm's is 7 bytes).
    {"td-sgr0-long", {{"sgr0", kLongSgr0}}},
};
// Entries written whole: a printer, and a generic type without cursor addressing, as
// 'unknown' is (ncurses reports a generic entry that can address the cursor as a hardcopy one).
const char kWritten[] = R"(td-printer|a hardcopy terminal,
	hc, am,
	cols#132,
	bel=^G, cr=\r, cud1=\n, ind=\n,
td-generic|a generic type,
	am, gn,
	cols#80,
	bel=^G, cr=\r, cud1=\n, ind=\n,
)";

std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) throw std::runtime_error(command + " failed:\n" + out);
  return out;
}

// A terminfo directory of its own, compiled with tic from the sources above, removed at exit.
class TerminfoDir {
 public:
  TerminfoDir() {
    char dir[] = "/tmp/tumbledoc-terminfo-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    const std::string base = run_command("infocmp -1 xterm-256color");
    std::ofstream src(dir_ + "/entries.src");
    for (const Derived& d : kDerived) src << derive(base, d);
    src << kWritten;
    src.close();
    run_command("tic -x -o " + dir_ + " " + dir_ + "/entries.src 2>&1");
  }
  ~TerminfoDir() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return dir_; }

 private:
  static std::string derive(const std::string& base, const Derived& d) {
    std::istringstream in(base);
    std::string out = std::string(d.name) + "|derived from xterm-256color for a test,\n";
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '\t') continue;  // the comment and the name line
      bool keep = true;
      for (const auto& [cap, value] : d.edits) {
        if (line.starts_with("\t" + cap + "=") || line == "\t" + cap + ",") {
          keep = false;
          if (!value.empty()) out += "\t" + cap + "=" + value + ",\n";
        }
      }
      if (keep) out += line + "\n";
    }
    return out;
  }
  std::string dir_;
};

std::vector<std::string> terminfo_env(const std::string& term) {
  static const TerminfoDir dir;
  return {"TERMINFO=" + dir.path(), "TERM=" + term};
}

// Entries that are broken or hostile but describe a screen: the reader runs on them, keys
// work, and Esc gives the terminal back with the default pen. The terminal is larger and full
// of old text, which the frame's first clear removes.
TEST(Hostile, BrokenEntriesThatStillDescribeAScreen) {
  const termios fresh = fresh_modes();
  enum class Pen { kColours, kReverse, kNone };  // how the bars stand out
  struct Case {
    const char* term;
    Pen pen;
  };
  const Case cases[] = {
      {"td-setaf-s", Pen::kReverse}, {"td-csr-s", Pen::kColours},   {"td-ech-s", Pen::kColours},
      {"td-ech-l", Pen::kColours},   {"td-noclear", Pen::kColours}, {"td-nosgr0", Pen::kNone},
  };
  // The bars in reverse video where the colours were refused, up to column 79 (column 80 is a
  // blank of the black screen).
  auto bars_reversed = [](const vt::PtyTerm& t) -> testing::AssertionResult {
    if (auto r = reversed(t, 0, 0, 79); !r) return r << " (the title bar)";
    if (auto r = reversed(t, 24, 0, 79); !r) return r << " (the status bar)";
    return testing::AssertionSuccess();
  };
  const char script[] = "yes XXXXXXXXXX | head -c 4000; \"$0\"; echo \"after $?\"; sleep 10";
  // The entries share one budget of waiting, and an entry's keys stop at the first screen that
  // does not come: a broken mirror fails the test in seconds, not a wait a key an entry.
  const std::int64_t until = vt::now_ns() + 20'000'000'000;
  auto wait_ms = [&] {
    return static_cast<int>(std::clamp<std::int64_t>((until - vt::now_ns()) / 1'000'000, 0, 5000));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Session r({.argv = {"/bin/sh", "-c", script, binary()},
               .env = terminfo_env(c.term),
               .rows = 30,
               .cols = 100});
    if (auto shown = r.settle([&] { return text_at(r.term, 1); }, wait_ms()); !shown) {
      ADD_FAILURE() << shown.message() << "\n" << r.term.screen_text();
      continue;  // the next entry may still show something
    }
    EXPECT_TRUE(outside_untouched(r.term)) << "old text left beside the frame";
    if (c.pen == Pen::kNone) {
      EXPECT_TRUE(default_pen(r.term, 0, 0, 80)) << "the title bar";
      EXPECT_TRUE(default_pen(r.term, 1, 0, 80)) << "a text row";
    }
    if (c.pen == Pen::kReverse) {
      EXPECT_TRUE(bars_reversed(r.term));
    }
    const struct {
      const char* name;
      const char* key;
      int top;
    } keys[] = {{"Down", kDown, 2},
                {"PgDn", kPgDn, 25},
                {"Up", kUp, 24},
                {"End", kEnd, doc_last_top},
                {"Home", kHome, 1}};
    for (const auto& k : keys) {
      r.term.send(k.key);
      if (auto moved = r.settle([&] { return text_at(r.term, k.top); }, wait_ms()); !moved) {
        ADD_FAILURE() << "after " << k.name << ": " << moved.message();
        break;
      }
    }
    if (c.pen == Pen::kReverse) {
      EXPECT_TRUE(bars_reversed(r.term)) << "after the keys";
    }
    r.term.send(kEsc);
    const testing::AssertionResult after = r.says("after 0", wait_ms());
    EXPECT_TRUE(after);
    if (!after) continue;
    EXPECT_TRUE(default_pen(r.term, row_starting(r.term, "after 0"), 0, 7));
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// Entries that describe no screen the reader can use: one line that says why, status 2, the
// terminal untouched.
TEST(Hostile, EntriesThatDescribeNoScreenAreRefusedClearly) {
  const termios fresh = fresh_modes();
  struct Case {
    const char* term;
    const char* says;
  };
  const Case cases[] = {
      {"td-printer", "is a hardcopy terminal (a printer)"},
      {"td-generic", "or its entry describes no real terminal"},
      {"td-noclear-noed", "cannot clear its screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Session r({.env = terminfo_env(c.term)});
    EXPECT_EQ(status_text(r.end()), "exit 2");
    EXPECT_TRUE(r.raw.starts_with("tumbledoc: ")) << r.raw;
    EXPECT_EQ(count(r.raw, "\n"), 1u) << r.raw;
    EXPECT_NE(r.raw.find(c.says), std::string::npos) << r.raw;
    EXPECT_EQ(r.raw.find('\x1b'), std::string::npos) << "no control sequence";
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// Esc while the window is too small, on a terminal whose erase does not paint the background
// (no bce): the closing clear writes blanks over the 80x25 block at most, however tall the
// window, and the terminal's modes come first.
TEST(Hostile, EscWhileTooSmallIsBoundedByTheBlock) {
  const termios fresh = fresh_modes();
  Session r({.env = terminfo_env("td-nobce"), .rows = 1000, .cols = 79});
  ASSERT_TRUE(r.says("needs a terminal of 80x25"));
  r.raw.clear();
  r.term.send(kEsc);
  EXPECT_EQ(status_text(r.end()), "exit 0");
  EXPECT_LT(r.raw.size(), 4000u) << "bytes in the ending";
  // The terminal's erase leaves its own background there, which libvterm does not show: the
  // blanks over the block the window has (25 rows of 79) must be in the bytes.
  const std::size_t cleared_at = r.raw.rfind("\x1b[2J");
  ASSERT_NE(cleared_at, std::string::npos) << "no clear";
  EXPECT_GE(static_cast<long>(
                std::count(r.raw.begin() + static_cast<long>(cleared_at), r.raw.end(), ' ')),
            25L * 79)
      << "blanks written after the clear";
  for (int y = 0; y < 25; ++y) {
    for (int c = 0; c < 79; ++c) {
      ASSERT_EQ(r.term.cell(y, c).bg, kTextBg) << "row " << y + 1 << " column " << c + 1;
    }
  }
  EXPECT_TRUE(cursor_at(r.term, 0, 0));
  EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
}

// A signal the parent set to ignore (nohup, a trap) stays ignored: the reader goes on.
// What the parent set to ignore stays ignored, the endings the reader would take as much as the
// fatal ones (nohup, a job started with &); a Ctrl-C whose SIGINT came ignored does nothing.
TEST(Hostile, ASignalTheParentIgnoresStaysIgnored) {
  const termios fresh = fresh_modes();
  struct Case {
    int sig;
    bool typed;  // sent as the key the line discipline turns into it
  };
  const Case cases[] = {{SIGUSR1, false}, {SIGPIPE, false}, {SIGHUP, false},
                        {SIGTERM, false}, {SIGQUIT, false}, {SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.sig)) + (c.typed ? " typed" : ""));
    const std::string script = std::string("trap '' ") + sigabbrev_np(c.sig) + "; exec \"$0\"";
    Session r({.argv = {"/bin/sh", "-c", script, binary()}});
    ASSERT_TRUE(r.started());
    if (c.typed) {
      r.term.send("\x03");
    } else {
      kill(r.term.pid(), c.sig);
    }
    r.term.send(kPgDn);
    EXPECT_TRUE(r.settle([&] { return shows(r.term, 24); })) << "ended by an ignored signal";
    r.term.send(kEsc);
    EXPECT_EQ(status_text(r.end()), "exit 0");
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

// A crash with an entry whose pen reset is long (88 bytes): its bytes are as long as the entry
// makes them, the keyboard's pop among them.
TEST(Hostile, AFatalSignalPopsTheKeyboardWhateverTheEntrysResetCosts) {
  const termios fresh = fresh_modes();
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (int sig : {SIGUSR1, SIGSEGV}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    Session r({.env = terminfo_env("td-sgr0-long"), .kitty = true});
    ASSERT_TRUE(r.started());
    ASSERT_TRUE(
        r.settle([&] { return testing::AssertionResult(r.term.kitty_flags() == 1) << "no push"; }));
    r.raw.clear();
    kill(r.term.pid(), sig);
    EXPECT_EQ(status_text(r.end()), std::string("signal ") + sigabbrev_np(sig));
    EXPECT_EQ(r.term.kitty_flags(), 0) << "the keyboard left in the reader's mode";
    std::string reset = "\x1b(B";
    for (int i = 0; i < 27; ++i) reset += "\x1b[m";
    EXPECT_NE(r.raw.find(reset + "\x1b[0m"), std::string::npos) << "the pen not reset";
    EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
  }
}

}  // namespace
