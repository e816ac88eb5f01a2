#include "console/terminal/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace con::signals {
namespace {

// Signals raised one after another and taken in one drain, as a loop busy with keys meets them.
TEST(Signals, OneDrainTakesSeveralInTheOrderTheyCame) {
  const struct {
    const char* name;
    std::vector<int> raised;
    int ending, stop_or_continue;
    bool continued, resized;
  } cases[] = {
      {"a stop then a continue: running", {SIGTSTP, SIGCONT}, 0, SIGCONT, true, false},
      {"a continue then a stop: stopping", {SIGCONT, SIGTSTP}, 0, SIGTSTP, true, false},
      {"stop, continue, stop", {SIGTSTP, SIGCONT, SIGTSTP}, 0, SIGTSTP, true, false},
      {"the first ending, among the rest",
       {SIGWINCH, SIGTERM, SIGTSTP, SIGINT, SIGWINCH},
       SIGTERM,
       SIGTSTP,
       false,
       true},
  };
  std::string error;
  ASSERT_TRUE(install(error)) << error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int sig : c.raised) raise(sig);
    EXPECT_EQ(ending_pending() != 0, c.ending != 0);
    const Drained d = drain();
    EXPECT_EQ(d.ending, c.ending);
    EXPECT_EQ(d.stop_or_continue, c.stop_or_continue);
    EXPECT_EQ(d.continued, c.continued);
    EXPECT_EQ(d.resized, c.resized);
    const Drained again = drain();
    EXPECT_EQ(again.ending, 0) << "taken twice";
    EXPECT_EQ(again.stop_or_continue, 0) << "taken twice";
  }
  uninstall();
}

// Drains added up while an ending's bytes go out: the first ending stays, the last stop or
// continue decides.
TEST(Signals, ALaterDrainAddsWithoutUndoingAnEarlierOne) {
  Drained d;
  d.after({.ending = SIGTERM, .stop_or_continue = SIGTSTP});
  d.after({});
  EXPECT_EQ(d.ending, SIGTERM) << "a drain with nothing forgot the ending";
  EXPECT_EQ(d.stop_or_continue, SIGTSTP);
  d.after({.ending = SIGINT, .stop_or_continue = SIGCONT, .continued = true});
  EXPECT_EQ(d.ending, SIGTERM) << "a later ending taken first";
  EXPECT_EQ(d.stop_or_continue, SIGCONT);
  EXPECT_TRUE(d.continued);
  d.after({.resized = true});
  EXPECT_TRUE(d.continued);
  EXPECT_TRUE(d.resized);
}

}  // namespace
}  // namespace con::signals
