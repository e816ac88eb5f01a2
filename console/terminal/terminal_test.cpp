#include "console/terminal/terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace con {
namespace {

// Variables unset for a test, and put back at the end as the environment had them.
class UnsetVariables {
 public:
  explicit UnsetVariables(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  ~UnsetVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  UnsetVariables(const UnsetVariables&) = delete;
  UnsetVariables& operator=(const UnsetVariables&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Over ssh a key's bytes can come apart, so a lone ESC waits longer; inside tmux or GNU screen
// the multiplexer has put each key together, wherever it runs.
TEST(Terminal, TheEscWaitFollowsTheLinkTheKeysComeOver) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    int wait_ms;
  } cases[] = {
      {"a local terminal", {}, 10},
      {"ssh", {{"SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22"}}, 50},
      {"ssh, known by its terminal only", {{"SSH_TTY", "/dev/pts/3"}}, 50},
      {"tmux, locally", {{"TMUX", "/tmp/tmux-0/default,1,0"}}, 10},
      {"GNU screen, locally", {{"STY", "1234.pts-0.host"}}, 10},
      {"tmux over ssh", {{"SSH_CONNECTION", "a"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, 10},
      {"GNU screen over ssh", {{"SSH_TTY", "/dev/pts/3"}, {"STY", "1234.pts-0.host"}}, 10},
      {"ssh's variables set but empty", {{"SSH_CONNECTION", ""}, {"SSH_TTY", ""}}, 10},
      {"screen's variable empty over ssh", {{"SSH_CONNECTION", "a"}, {"STY", ""}}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnsetVariables env({"SSH_CONNECTION", "SSH_TTY", "TMUX", "STY"});
    for (const auto& [name, value] : c.set) setenv(name, value, 1);
    EXPECT_EQ(esc_wait_ms(), c.wait_ms);
  }
}

// On a serial port the wait covers a UART's FIFO of characters at the line's speed on top of
// the link's own wait, and never less than ssh's: at 9600 baud and below a key's bytes come in
// pieces further apart than a local terminal's wait.
TEST(Terminal, TheEscWaitOnASerialLineFollowsItsSpeed) {
  const struct {
    int link_ms;
    long chars_per_second;
    int wait_ms;
  } cases[] = {
      {10, 60, 277},    // 600 baud, 8N1: 16 characters take 267 ms
      {10, 240, 77},    // 2400
      {10, 960, 50},    // 9600: 17 ms, less than ssh's
      {50, 960, 67},    // ssh beyond a 9600-baud line
      {10, 3840, 50},   // 38400: ssh's wait holds
      {10, 11520, 50},  // 115200
      {10, 0, 50},      // a speed that is not known
      {50, 0, 50},
      {10, 1, 16010},  // a line far slower than any in use still gets a wait that ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars_per_second) + " characters a second after " +
                 std::to_string(c.link_ms) + " ms");
    EXPECT_EQ(serial_esc_wait_ms(c.link_ms, c.chars_per_second), c.wait_ms);
  }
}

TEST(Terminal, ALineCarriesCharactersAtItsSpeedAndFraming) {
  // One speed for both ways: the C library keeps no input speed apart from the output's.
  const struct {
    speed_t in, out;
    tcflag_t framing;
    long input_cps, output_cps;
  } cases[] = {
      {B9600, B9600, CS8, 960, 960},
      {B0, B9600, CS8, 960, 960},  // no input speed of its own: the output's
      {B9600, B9600, CS7 | PARENB, 960, 960},
      {B9600, B9600, CS8 | PARENB | CSTOPB, 800, 800},
      {B300, B300, CS5, 42, 42},
      {B115200, B115200, CS8, 11520, 11520},
      {B0, B0, CS8, 0, 0},  // hung up
  };
  for (const auto& c : cases) {
    termios t{};
    t.c_cflag = c.framing;
    cfsetospeed(&t, c.out);
    cfsetispeed(&t, c.in);
    EXPECT_EQ(chars_per_second(t, true), c.input_cps) << c.input_cps;
    EXPECT_EQ(chars_per_second(t, false), c.output_cps) << c.output_cps;
  }
}

// A side the terminal does not report: the variable where it holds a size, else the entry's,
// else the PC's.
TEST(Terminal, ASideTheTerminalDoesNotReportComesFromTheVariableThenTheEntry) {
  const struct {
    const char* value;  // nullptr: unset
    int entry;
    int side;
  } cases[] = {
      {nullptr, 24, 24}, {nullptr, 0, 25},    {"30", 24, 30},    {"30", 0, 30},
      {"", 24, 24},      {"0", 24, 24},       {"-5", 24, 24},    {"2x", 24, 24},
      {" 30", 0, 30},    {"65535", 0, 65535}, {"65536", 24, 24}, {"99999999999999999999", 24, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? std::string("LINES=\"") + c.value + "\"" : "unset");
    UnsetVariables env({"LINES", "COLUMNS"});
    if (c.value != nullptr) setenv("LINES", c.value, 1);
    EXPECT_EQ(unreported_side("LINES", c.entry, 25), c.side);
  }
}

// A frame waits while the line holds more than kBacklogBytes, for as long as the excess takes
// to go out, looked at again at least every kBacklogLeastLookMs.
TEST(Terminal, AFrameWaitsForASlowLineToSendWhatItHolds) {
  const struct {
    long queued, chars_per_second;
    int wait_ms;
  } cases[] = {
      {kBacklogBytes, 960, 0},
      {kBacklogBytes + 1, 960, kBacklogLeastLookMs},
      {kBacklogBytes + 960, 960, 1000},  // a second's worth beyond the mark at 9600 baud
      {kBacklogBytes + 1249, 960, 1302},
      {kBacklogBytes + 1249, 11520, 109},
      {kBacklogBytes + 1249, 0, kBacklogLookMs},  // at a speed not known
      {kBacklogBytes + 100'000'000, 1, 60000},    // bounded, however slow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.queued) + " bytes queued at " +
                 std::to_string(c.chars_per_second) + " a second");
    EXPECT_EQ(backlog_wait_ms(c.queued, c.chars_per_second), c.wait_ms);
  }
}

}  // namespace
}  // namespace con
