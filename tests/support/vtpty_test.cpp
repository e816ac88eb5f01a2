/*
 * Drives PtyTerm end to end by running small programs, mostly /bin/sh scripts, on a
 * pseudo-terminal and checking the screen, the raw bytes, the wait status or the line discipline.
 * The usual path is spawn(), then pump_until() on a word the script prints, then send() or
 * resize(), then the checks. Waiting for that word matters: it shows that the script's earlier
 * stty or trap has already taken effect. The tests share no terminal, but one changes the
 * process's own signals and environment and puts them back. They rely on /proc and on common tools
 * such as stty, dd and cat.
 */
#include "tests/support/vtpty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

namespace {

using vt::PtyTerm;

// The script travels as a single argument, so its quotes, pipes and $ reach the shell untouched.
std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// Searches the rows joined with newlines, so text that wraps from one row to the next is not
// found.
bool shows(const PtyTerm& t, const std::string& text) {
  return t.screen_text().find(text) != std::string::npos;
}

TEST(PtyTerm, ReportsColoursAttributesAndCursor) {
  std::string seq;
  // The doubled backslash leaves the escape for the shell's printf to decode. Column i gets
  // foreground i and background 7 - i, which never coincide: i = 2 sends ESC[32;45m and must read
  // back as 2 and 5.
  for (int i = 0; i < 8; ++i)
    seq += "\\033[3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "m" + std::to_string(i);
  seq += "\\r\\n";
  // The bright ranges start at 90 and 100 and map to palette 8 to 15: i = 2 sends 92;105 and must
  // read back as 10 and 13.
  for (int i = 0; i < 8; ++i)
    seq += "\\033[9" + std::to_string(i) + ";10" + std::to_string(7 - i) + "m" + std::to_string(i);
  // Each group starts with 0, so no attribute leaks into the next cell. The two octal bytes at the
  // end are the UTF-8 of é and must fill one cell.
  seq +=
      "\\r\\n\\033[0;7mR\\033[0;1mB\\033[0;4mU\\033[0;5mK\\033[0;38;5;123;48;5;200mX\\033["
      "0m\\303\\251";
  // Cursor addresses in the sequence count from 1, so 10;20 is expected below as row 9, column 19.
  seq += "\\033[10;20H\\033[?25l";

  PtyTerm t;
  ASSERT_TRUE(t.cursor_visible());
  t.spawn(sh("printf '" + seq + "'"));
  // The child is gone before we look: what it wrote must still reach the screen.
  auto status = t.wait_exit(3000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    vt::Cell normal = t.cell(0, i), bright = t.cell(1, i);
    EXPECT_EQ(normal.text, std::to_string(i));
    EXPECT_EQ(normal.fg, i);
    EXPECT_EQ(normal.bg, 7 - i);
    EXPECT_EQ(bright.text, std::to_string(i));
    EXPECT_EQ(bright.fg, 8 + i);
    EXPECT_EQ(bright.bg, 15 - i);
    EXPECT_FALSE(normal.bold || bright.bold);
  }
  // Eight digits and 72 unwritten cells make up the default width of 80.
  EXPECT_EQ(t.row_text(0), "01234567" + std::string(72, ' '));

  struct Expect {
    const char* text;
    int fg, bg;
    bool reverse, bold, underline, blink;
  };
  // One entry per column of the third row. Reverse video is expected as a flag with both colours
  // still default, not as swapped colours; the last entry is a cell nothing was written to.
  const Expect row2[] = {
      {"R", -1, -1, true, false, false, false},    {"B", -1, -1, false, true, false, false},
      {"U", -1, -1, false, false, true, false},    {"K", -1, -1, false, false, false, true},
      {"X", 123, 200, false, false, false, false}, {"é", -1, -1, false, false, false, false},
      {" ", -1, -1, false, false, false, false},
  };
  for (int col = 0; col < 7; ++col) {
    SCOPED_TRACE(col);
    vt::Cell c = t.cell(2, col);
    EXPECT_EQ(c.text, row2[col].text);
    EXPECT_EQ(c.fg, row2[col].fg);
    EXPECT_EQ(c.bg, row2[col].bg);
    EXPECT_EQ(c.reverse, row2[col].reverse);
    EXPECT_EQ(c.bold, row2[col].bold);
    EXPECT_EQ(c.underline, row2[col].underline);
    EXPECT_EQ(c.blink, row2[col].blink);
  }
  EXPECT_EQ(t.cursor_row(), 9);
  EXPECT_EQ(t.cursor_col(), 19);
  EXPECT_FALSE(t.cursor_visible());
  // This is the first take_output() call, so it returns everything read since the start.
  EXPECT_EQ(t.bytes_total(), t.take_output().size());
}

TEST(PtyTerm, AnswersTheChildsQueries) {
  PtyTerm t;
  // A cursor position report comes back as ESC [ 5 ; 7 R; the ESC is made visible.
  t.spawn(sh(
      "stty raw -echo; printf '\\033[5;7H\\033[6n'; dd bs=1 count=6 2>/dev/null | tr '\\033' E"));
  // Raw mode lets dd get the six-byte reply without a newline, and with echo off the only copy on
  // the screen is the one tr prints.
  ASSERT_TRUE(t.pump_until([&] { return shows(t, "E[5;7R"); })) << t.screen_text();
  // The query leaves the cursor at row 4, column 6, so the printed reply starts there.
  EXPECT_EQ(t.row_text(4).substr(6, 6), "E[5;7R");
}

TEST(PtyTerm, PlaysTheKittyKeyboardModesWhenAsked) {
  // Query, push 1, query, add 4, query, pop, query, then DA1, which libvterm answers itself: each
  // answer comes back in its place.
  const std::string script =
      "stty raw -echo; printf '\\033[?u\\033[>1u\\033[?u\\033[=4;2u\\033[?u\\033[<u\\033[?u"
      "\\033[c'; dd bs=1 count=%d 2>/dev/null | tr '\\033' E";
  const std::string da1 = "E[?1;2c";
  for (bool kitty : {true, false}) {
    PtyTerm t;
    t.set_kitty_keyboard(kitty);
    // ESC becomes E one for one, so this length is also the number of raw bytes dd must read: 4 *
    // 5 + 7 = 27 with kitty on, 7 with it off. A larger count would leave dd waiting for input
    // that never comes.
    const std::string want = (kitty ? "E[?0uE[?1uE[?5uE[?0u" : "") + da1;
    char buf[256];
    std::snprintf(buf, sizeof buf, script.c_str(), static_cast<int>(want.size()));
    t.spawn(sh(buf));
    // The letter c occurs only at the end of the last answer, so once it shows, all the answers
    // are there.
    ASSERT_TRUE(t.pump_until([&] { return shows(t, "c"); })) << t.screen_text();
    EXPECT_EQ(t.row_text(0).substr(0, want.size()), want) << "kitty " << kitty;
    EXPECT_EQ(t.kitty_flags(), 0);
  }
}

TEST(PtyTerm, KeepsThePrimaryScreenWhileTheAlternateOneIsOn) {
  PtyTerm t;
  // The first read holds the alternate screen until the test has looked at it; the second keeps
  // the shell alive after the switch back.
  t.spawn(sh("printf 'main\\033[?1049h\\033[2J\\033[Halt'; read _; printf '\\033[?1049l'; read _"));
  ASSERT_TRUE(t.pump_until([&] { return shows(t, "alt"); })) << t.screen_text();
  EXPECT_TRUE(t.alt_screen());
  EXPECT_FALSE(shows(t, "main"));
  t.send("\n");
  ASSERT_TRUE(t.pump_until([&] { return !t.alt_screen(); })) << t.screen_text();
  EXPECT_TRUE(t.row_text(0).starts_with("main"));
  EXPECT_FALSE(shows(t, "alt"));
}

TEST(PtyTerm, ChildSeesTheSizeAndResizes) {
  PtyTerm t(10, 40);
  // The trap is set before "ready" is printed, because a SIGWINCH arriving earlier would be
  // ignored by default. The shell runs a trap only once its foreground command ends, hence the
  // short sleeps.
  t.spawn(sh("stty size; trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(t.pump_until([&] { return shows(t, "ready"); })) << t.screen_text();
  EXPECT_EQ(t.row_text(0).substr(0, 5), "10 40");

  t.resize(30, 100);
  EXPECT_EQ(t.rows(), 30);
  // Checked before any more output is read: the emulator's new size does not depend on the child
  // reacting.
  EXPECT_EQ(t.row_text(29).size(), 100u);
  EXPECT_TRUE(t.pump_until([&] { return shows(t, "30 100"); })) << t.screen_text();
}

TEST(PtyTerm, WaitExitReportsTheStatus) {
  {
    PtyTerm t;
    t.spawn(sh("exit 3"));
    auto status = t.wait_exit(3000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    // The child is already reaped, so a repeated call must give the remembered status even with no
    // time to wait.
    EXPECT_EQ(t.wait_exit(0), status);
  }
  {
    // The child finishes while much of its output still sits in the pty; none of it is lost.
    PtyTerm t;
    t.spawn(sh("head -c 200000 /dev/zero | tr '\\0' x; echo; echo last"));
    ASSERT_TRUE(t.wait_exit(5000));
    // The final newline scrolls the screen and leaves the cursor on row 24, so the last text is on
    // row 23.
    EXPECT_TRUE(t.row_text(23).starts_with("last")) << t.screen_text();
    // Each of the two echo commands ends in a newline that the terminal turns into two bytes, and
    // "last" adds four.
    EXPECT_EQ(t.bytes_total(), 200000u + 2 * 2 + 4);
  }
  {
    PtyTerm t;
    // $$ is the shell's own pid, so the spawned child itself dies of the signal.
    t.spawn(sh("kill -TERM $$"));
    auto status = t.wait_exit(3000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  }
  {
    PtyTerm t;
    t.spawn({"sleep", "10"});
    EXPECT_FALSE(t.wait_exit(50));
  }  // the destructor kills and reaps it
}

TEST(PtyTerm, CollectsAPipedStdoutAndReadsStdinFromDevNull) {
  PtyTerm t;
  vt::SpawnOptions opts;
  opts.stdout_pipe = true;
  opts.stdin_devnull = true;
  // More than a pipe holds, so the child only finishes if the pipe is drained while we wait.
  t.spawn(sh("read x; echo \"read=$?\" >&2; [ -t 1 ] || echo 'stdout not a tty' >&2; "
             "head -c 300000 /dev/zero | tr '\\0' x; printf end"),
          opts);
  auto status = t.wait_exit(5000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(t.pipe_output(), std::string(300000, 'x') + "end");
  // The first call consumed the text, so nothing is left to return.
  EXPECT_EQ(t.pipe_output(), "");
  // /dev/null gives end of file at once, which makes read return 1. The message shows on the
  // screen because stderr stays on the terminal.
  EXPECT_TRUE(shows(t, "read=1")) << t.screen_text();
  EXPECT_TRUE(shows(t, "stdout not a tty")) << t.screen_text();
}

TEST(PtyTerm, ChildStartsWithCleanSignalsFdsAndTheGivenEnvironment) {
  // What a test runner may leave behind: an ignored and a blocked signal, an inheritable fd.
  struct sigaction ign {
  }, old_int{};
  // Ignored signals and the blocked mask survive exec, so the child would inherit both unless
  // spawn() resets them.
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old_int);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &old_mask);
  // Opened without O_CLOEXEC, so the descriptor would pass through exec.
  int stray = open("/dev/null", O_RDONLY);
  setenv("VTPTY_GONE", "1", 1);

  vt::SpawnOptions opts;
  opts.stdout_pipe = true;
  // The second entry has no '=' and therefore unsets the variable set above.
  opts.env = {"VTPTY_SET=yes", "VTPTY_GONE"};
  // No shell in between for the signals and fds: the shell would tidy up after us.
  PtyTerm signals, fds, env;
  signals.spawn({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}, opts);
  fds.spawn({"ls", "/proc/self/fd"}, opts);
  env.spawn(sh("echo \"set=$VTPTY_SET gone=${VTPTY_GONE-unset}\"; pwd"), opts);

  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // changes to later tests.
  sigaction(SIGINT, &old_int, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  close(stray);
  unsetenv("VTPTY_GONE");
  ASSERT_GE(stray, 0);

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(signals.pipe_output(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  EXPECT_EQ(fds.pipe_output(), "0\n1\n2\n3\n");  // 3 is ls reading the directory
  // ${VTPTY_GONE-unset} gives "unset" only for a variable that does not exist; one merely set to
  // empty would print nothing.
  EXPECT_EQ(env.pipe_output(), "set=yes gone=unset\n" + std::string(cwd) + "\n");
}

TEST(PtyTerm, ReportsAProgramThatCannotRun) {
  PtyTerm t;
  EXPECT_THROW(t.spawn({"/nonexistent/program"}), std::system_error);
  // The first name contains a slash and is used as a path, this one is looked up in PATH.
  // Expecting system_error again, not logic_error, also shows that a failed spawn() does not use
  // up the object.
  EXPECT_THROW(t.spawn({"vtpty-no-such-program"}), std::system_error);
  EXPECT_EQ(t.pid(), -1);
}

TEST(PtyTerm, ReadsBackTheLineDiscipline) {
  PtyTerm t;
  // The first read holds back stty until the initial settings have been looked at; the second
  // keeps the terminal open for the second look.
  t.spawn(sh("read _; stty -echo -icanon; echo done; read _"));
  termios before = t.slave_termios();
  EXPECT_TRUE(before.c_lflag & ECHO);
  EXPECT_TRUE(before.c_lflag & ICANON);
  t.send("\n");
  ASSERT_TRUE(t.pump_until([&] { return shows(t, "done"); })) << t.screen_text();
  termios after = t.slave_termios();
  EXPECT_FALSE(after.c_lflag & ECHO);
  EXPECT_FALSE(after.c_lflag & ICANON);
}

TEST(PtyTerm, TellsWhetherTheChildHasTakenWhatWasTyped) {
  PtyTerm idle, reader;
  // sleep never reads its terminal, so whatever is typed stays in the input queue.
  idle.spawn(sh("stty raw -echo; echo ready; exec sleep 10"));
  reader.spawn(
      sh("stty raw -echo; echo ready; dd bs=1 count=3 2>/dev/null; echo; echo took; "
         "exec sleep 10"));
  for (PtyTerm* t : {&idle, &reader}) {
    ASSERT_TRUE(t->pump_until([&] { return shows(*t, "ready"); })) << t->screen_text();
    EXPECT_EQ(t->unread_input(), 0u);
    t->send("abc");
  }
  EXPECT_EQ(idle.unread_input(), 3u) << "counted as soon as sent";
  EXPECT_FALSE(idle.wait_input_taken(100));
  EXPECT_TRUE(reader.wait_input_taken());
  EXPECT_EQ(reader.unread_input(), 0u);
  EXPECT_TRUE(reader.pump_until([&] { return shows(reader, "took"); })) << reader.screen_text();
  // Echo is off, so these letters come from dd's output and show that it really took them.
  EXPECT_TRUE(shows(reader, "abc"));
}

TEST(PtyTerm, ClosingTheTerminalHangsUpTheChild) {
  PtyTerm t;
  t.spawn({"cat"});
  t.send("hello\n");
  // Once from the echo, once from cat.
  ASSERT_TRUE(t.pump_until([&] { return t.row_text(1).starts_with("hello"); })) << t.screen_text();
  EXPECT_TRUE(t.row_text(0).starts_with("hello"));

  t.close_master();
  EXPECT_EQ(t.master_fd(), -1);
  EXPECT_THROW(t.send("x"), std::logic_error);
  // The status comes from the process, not the terminal, so waiting still works after the master
  // is closed.
  auto status = t.wait_exit(3000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
}

// Whatever the child started ends with the terminal: a job of its own group that outlives
// the shell, or a program that ignores the hangup, still running when the test gives up.
// Alive and not a zombie (a killed orphan may wait a while for whoever took it over to reap it).
bool running(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No readable stat file means the process is gone.
  if (!std::getline(f, line) || line.rfind(')') == std::string::npos) return false;
  // The state letter follows the program name in parentheses, as in "123 (sleep) S 1". The name
  // may itself contain a parenthesis, so the search is for the last one.
  return line.substr(line.rfind(')') + 2, 1) != "Z";
}

TEST(PtyTerm, EndsEveryProcessTheChildStarted) {
  const struct {
    const char* name;
    const char* script;
    bool wait_for_shell;
  } cases[] = {
      {"a job in a group of its own, its shell gone", "set -m; sleep 60 & echo \"pid $!\"", true},
      {"a program that ignores the hangup, its shell gone",
       "trap '' HUP; sleep 60 & echo \"pid $!\"", true},
      {"a program that ignores the hangup, its shell waiting",
       "trap '' HUP TERM; sleep 60 & echo \"pid $!\"; wait", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block, whose end destroys the PtyTerm, so the pid can still be
    // checked afterwards.
    pid_t left = -1;
    {
      PtyTerm t;
      t.spawn(sh(c.script));
      ASSERT_TRUE(t.pump_until([&] { return shows(t, "pid "); }));
      left = std::stoi(t.screen_text().substr(t.screen_text().find("pid ") + 4));
      ASSERT_GT(left, 0);
      // Waiting here leaves only the background job for the destructor to find; in the last case
      // the shell is still alive as well.
      if (c.wait_for_shell) {
        ASSERT_TRUE(t.wait_exit(3000));
      }
      // Proves that the job outlived whatever came before, so its later absence is the
      // destructor's doing.
      ASSERT_TRUE(running(left)) << "not running: not the case";
    }
    // A killed process may take a moment to disappear, so poll for up to three seconds.
    const std::int64_t until = vt::now_ns() + 3'000'000'000;
    while (running(left) && vt::now_ns() < until) usleep(1000);
    EXPECT_FALSE(running(left)) << "left running";
  }
}

TEST(PtyTerm, SendsMoreThanTheTerminalBuffers) {
  PtyTerm t;
  // Without echo, so the byte count is exact: under pressure the line discipline drops echoes.
  t.spawn(sh("stty -echo; echo ready; exec cat"));
  ASSERT_TRUE(t.pump_until([&] { return shows(t, "ready"); })) << t.screen_text();
  const std::uint64_t before = t.bytes_total();
  // Drops the output so far, so that the next call returns only what cat wrote.
  t.take_output();

  // cat stops reading while its output is not read, so send() has to read while it writes.
  std::string input;
  // Every 100 bytes end in a newline because the terminal is still in canonical mode, where cat
  // gets input by whole lines.
  for (int i = 0; i < 2000; ++i) input += std::string(99, 'a') + "\n";
  input += "END\n";
  const std::int64_t start = vt::now_ns();
  t.send(input, 10000);
  // Each line comes back as 99 + 2 bytes and "END" as 3 + 2, 202005 in all.
  const std::size_t expected = 2000 * 101 + 5;  // "\n" comes out as "\r\n"
  ASSERT_TRUE(t.pump_until([&] { return t.bytes_total() - before >= expected; }, 10000))
      << t.bytes_total() - before;
  EXPECT_TRUE(t.row_text(23).starts_with("END")) << t.screen_text();

  std::string raw = t.take_output();
  EXPECT_EQ(raw.size(), expected);
  EXPECT_TRUE(raw.ends_with("aa\r\nEND\r\n"));
  EXPECT_EQ(t.bytes_total() - before, raw.size());
  EXPECT_EQ(t.take_output(), "");
  EXPECT_GT(t.last_byte_ns(), start);
  EXPECT_LE(t.last_byte_ns(), vt::now_ns());
}

}  // namespace
