// The kitty keyboard protocol, on pseudo-terminals that play four kinds of terminal: one that
// speaks it (answers the flags query, then device attributes, and sends keys as it asks), one
// that answers device attributes only (xterm, libvterm, tmux, screen), one that answers
// nothing, and vim's :terminal, which answers the flags query and takes a push but never a pop.
// The reader must detect which it has, push the flags only where they are understood and can
// be taken off again, pop them exactly when it pushed them, and end the same way on all four.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/reader_checks.h"
#include "tests/support/vtpty.h"

namespace {

using namespace reader;

constexpr char kPush[] = "\x1b[>1u";
constexpr char kPop[] = "\x1b[<u";

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

struct Kind {
  const char* name;
  bool kitty;        // answers the flags query and takes a push
  bool answers;      // answers queries at all
  bool pops = true;  // a pop takes the flags off again
  // How the environment names the terminal: by default VIM_TERMINAL unset.
  const char* host = "VIM_TERMINAL";
  // Pushed where that is safe; with the protocol on, Esc and Ctrl with a letter are sequences.
  bool pushed() const { return kitty && pops; }
  const char* esc() const { return pushed() ? "\x1b[27u" : "\x1b"; }
  const char* ctrl_c() const { return pushed() ? "\x1b[99;5u" : "\x03"; }
  const char* ctrl_z() const { return pushed() ? "\x1b[122;5u" : "\x1a"; }
};
const Kind kKinds[] = {
    {"a terminal that speaks the protocol", true, true},
    {"a terminal that answers device attributes only", false, true},
    {"a terminal that answers nothing", false, false},
    {"vim's :terminal, which takes a push and ignores every pop", true, true, false,
     "VIM_TERMINAL=901"},
};

struct Session {
  vt::PtyTerm term{25, 80};
  std::string raw;
  bool kitty;

  Session(const Kind& k, const std::vector<std::string>& argv) : kitty(k.pushed()) {
    term.set_kitty_keyboard(k.kitty);
    term.set_kitty_pops(k.pops);
    term.set_answers(k.answers);
    term.spawn(argv, {.env = {"TERM=xterm-256color", "LINES", "COLUMNS", k.host}});
  }
  testing::AssertionResult settle(const std::function<testing::AssertionResult()>& pred) {
    term.pump_until([&] { return static_cast<bool>(pred()); }, 5000);
    raw += term.take_output();
    return pred();
  }
  testing::AssertionResult shows_top(int top) {
    return settle([&] { return shows(term, top); });
  }
  // The first screen, and the flags pushed where the protocol is spoken.
  testing::AssertionResult waits_at_first_screen() {
    if (auto r = shows_top(1); !r) return r;
    return settle([&] {
      return term.kitty_flags() == (kitty ? 1 : 0)
                 ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << "flags " << term.kitty_flags();
    });
  }
  std::optional<int> end() {
    auto st = term.wait_exit(3000);
    raw += term.take_output();
    return st;
  }
};

// The screen, a key, then each way to end: the flags are pushed where they are understood, and
// every ending leaves them as the terminal had them.
TEST(KeyboardProtocol, DetectedPushedAndPoppedOnEveryEnding) {
  const termios fresh = fresh_modes();
  struct Ending {
    const char* name;
    std::function<void(Session&, const Kind&)> act;
    const char* status;
  };
  const Ending endings[] = {
      {"Esc", [](Session& r, const Kind& k) { r.term.send(k.esc()); }, "exit 0"},
      {"Ctrl-C", [](Session& r, const Kind& k) { r.term.send(k.ctrl_c()); }, "signal INT"},
      {"Ctrl-\\",
       [](Session& r, const Kind& k) { r.term.send(k.pushed() ? "\x1b[92;5u" : "\x1c"); },
       "signal QUIT"},
      {"SIGTERM", [](Session& r, const Kind&) { kill(r.term.pid(), SIGTERM); }, "signal TERM"},
  };
  for (const Kind& k : kKinds) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(std::string(k.name) + ", " + e.name);
      Session r(k, {binary()});
      ASSERT_TRUE(r.waits_at_first_screen());
      r.term.send("\x1b[6~");
      ASSERT_TRUE(r.shows_top(top_after_pages(1)));
      e.act(r, k);
      EXPECT_EQ(status_text(r.end()), e.status);
      EXPECT_EQ(r.term.kitty_flags(), 0) << "the keyboard left in the reader's mode";
      EXPECT_EQ(count(r.raw, kPush), k.pushed() ? 1u : 0u);
      EXPECT_EQ(count(r.raw, kPop), k.pushed() ? 1u : 0u);
      EXPECT_TRUE(same_modes(r.term.slave_termios(), fresh));
      if (e.status == std::string("exit 0")) {
        EXPECT_TRUE(cursor_at(r.term, 0, 0));
      }
    }
  }
}

// Ctrl-C as a key still reaches the whole foreground group, as the line discipline's would:
// the shell's loop stops with the reader.
TEST(KeyboardProtocol, CtrlCStopsTheWholeForegroundGroup) {
  const Kind& k = kKinds[0];
  Session r(k, {"/bin/sh", "-c", "for f in 1 2; do \"$0\"; done; echo after-the-loop", binary()});
  ASSERT_TRUE(r.waits_at_first_screen());
  r.term.send(k.ctrl_c());
  EXPECT_EQ(status_text(r.end()), "signal INT");
  EXPECT_EQ(r.raw.find("after-the-loop"), std::string::npos);
  EXPECT_EQ(r.term.kitty_flags(), 0);
}

// Our own suspend pops the flags and the resume pushes them again; a stop from outside pops
// nothing, so nothing is pushed after it.
TEST(KeyboardProtocol, SuspendPopsAndResumePushesOutsideStopsNeither) {
  const Kind& k = kKinds[0];
  Session r(k, {"/bin/sh", "-c", "set -m; \"$0\"; echo \"stopped $?\"; read _; fg", binary()});
  ASSERT_TRUE(r.waits_at_first_screen());
  r.term.send(k.ctrl_z());
  ASSERT_TRUE(r.settle([&] {
    return testing::AssertionResult(r.term.screen_text().find("stopped 148") != std::string::npos);
  }));
  EXPECT_EQ(r.term.kitty_flags(), 0) << "stopped with the keyboard in the reader's mode";
  r.term.send("\n");
  ASSERT_TRUE(r.waits_at_first_screen());
  EXPECT_EQ(count(r.raw, kPush), 2u);

  r.term.send(k.esc());
  EXPECT_EQ(status_text(r.end()), "exit 0");
  EXPECT_EQ(count(r.raw, kPop), 2u);
  EXPECT_EQ(r.term.kitty_flags(), 0);

  // Stopped and continued from outside (no shell between: one would take the stop as the
  // job's end): the screen is repainted, the flags are left as they were.
  Session o(k, {binary()});
  ASSERT_TRUE(o.waits_at_first_screen());
  kill(o.term.pid(), SIGSTOP);
  ASSERT_TRUE(reaches_state(o.term.pid(), "T", 3000));
  kill(o.term.pid(), SIGCONT);
  o.term.send("\x1b[6~");
  ASSERT_TRUE(o.shows_top(top_after_pages(1)));
  o.term.send(k.esc());
  EXPECT_EQ(status_text(o.end()), "exit 0");
  EXPECT_EQ(count(o.raw, kPush), 1u) << "pushed again after an outside stop";
  EXPECT_EQ(count(o.raw, kPop), 1u);
  EXPECT_EQ(o.term.kitty_flags(), 0);
}

// A reply still on its way when Esc is pressed (at once, over a slow link) would land at the
// shell's prompt, echoed as ^[[?62c: while it is due, the ESC waits for it, and the reply
// never becomes the Esc key nor reaches the shell.
TEST(KeyboardProtocol, ALateReplyNeverReachesTheShell) {
  const Kind& k = kKinds[2];  // answers nothing by itself: the test types the reply, late
  Session r(k, {"/bin/sh", "-c", "\"$0\"; echo reader-done; sleep 5", binary()});
  ASSERT_TRUE(r.shows_top(1));
  r.term.send("\x1b");
  // The link answers later than any Esc wait, within the reply's window: the scene, not a check.
  usleep(300'000);
  r.term.send("\x1b[?62;22c");
  // The closing clear, with the shell's line at its top-left once the reader is gone.
  ASSERT_TRUE(r.settle([&] {
    return testing::AssertionResult(r.term.screen_text().find("reader-done") != std::string::npos);
  }));
  EXPECT_TRUE(r.term.row_text(0).starts_with("reader-done")) << r.term.screen_text();
  for (int y = 1; y < 25; ++y) {
    EXPECT_EQ(r.term.row_text(y), std::string(80, ' ')) << "row " << y + 1;
  }
  // What is typed now reaches the shell's terminal and is echoed: the barrier after which the
  // reply would have shown.
  r.term.send("zz");
  ASSERT_TRUE(r.settle([&] {
    return testing::AssertionResult(r.term.screen_text().find("zz") != std::string::npos);
  }));
  EXPECT_EQ(r.term.screen_text().find("[?62"), std::string::npos) << r.term.screen_text();
}

}  // namespace
