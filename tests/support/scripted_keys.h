// A scripted keyboard for running the console, and the viewer on it, without a terminal. Each
// step is one burst: bytes that are waiting together. With `terminal_bytes` the bursts are what
// a terminal sends and go through the key decoder, the clock moving on by `advance_ms` before
// each; otherwise they are PC key bytes as they are.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/terminal/keys.h"

namespace con {

struct ScriptStep {
  std::string bytes;
  int advance_ms = 0;
};

struct Script {
  std::vector<ScriptStep> steps;
  bool terminal_bytes = false;
  // The terminal bytes come as from a terminal that the kitty keyboard protocol was turned on in.
  bool kitty_keys = false;
  // Called whenever the program waits for the next burst: the burst before has been used up.
  std::function<void()> on_wait;
  bool overrun = false;  // the program asked for more keys than the script had (it got Esc)
  std::size_t waits = 0;
};

class ScriptedKeys final : public Host {
 public:
  explicit ScriptedKeys(Script& script) : script_(script) {
    keys_.set_kitty_keys(script.kitty_keys);
  }

  bool ready() const override;
  bool undecided() const override;
  unsigned char pop() override;
  void look() override {}
  void idle(const Screen& model) override;

 private:
  Script& script_;
  std::size_t next_ = 0;  // next step of the script
  std::int64_t clock_ = 0;
  KeyDecoder keys_;               // terminal bytes
  std::deque<unsigned char> pc_;  // PC bytes
  bool inject_esc_ = false;       // the script ran out: the program gets Esc
};

// Runs the console on a fresh model with keys from `script` while in scope.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(Script& script) : keys_(script) { attach(keys_); }
  ~ScriptedConsole() { detach(); }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

 private:
  ScriptedKeys keys_;
};

}  // namespace con
