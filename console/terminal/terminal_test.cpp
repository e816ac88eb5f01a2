#include "console/terminal/terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace con {
namespace {

// The variables that tell the link, as the environment had them, put back at the end.
class LinkEnvironment {
 public:
  LinkEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  ~LinkEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  static constexpr const char* kNames[] = {"SSH_CONNECTION", "SSH_TTY", "TMUX", "STY"};

 private:
  std::vector<std::optional<std::string>> saved_;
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
    LinkEnvironment env;
    for (const auto& [name, value] : c.set) setenv(name, value, 1);
    EXPECT_EQ(esc_wait_ms(), c.wait_ms);
  }
}

}  // namespace
}  // namespace con
