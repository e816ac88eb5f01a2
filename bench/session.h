// One program's run in a pseudo-terminal of its own, every answer checked on the emulated screen
// before it counts: the script of keys, idle, the paste, memory and the exit; and the reader's
// endings measured apart: Esc on a kitty-like terminal, and SIGINT while the terminal is full.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "bench/programs.h"

namespace bench {

// A run that went wrong: a wrong screen, or a program that did not answer or exit.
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
const std::vector<Step>& key_script();

// The script (with `paste` after the idle of idle_ms), from start-up to the program's exit key.
Outcome run_script(const Program& p, const std::string& home, int idle_ms,
                   const std::vector<Key>& paste);
// Esc on a kitty-like terminal: it answers the program's query for the keyboard flags, and Esc
// goes as the flags it then set ask (CSI 27 u once it asked for unambiguous keys).
Outcome run_kitty_exit(const Program& p, const std::string& home);
// SIGINT while the terminal takes no output. With `read_again` the terminal reads at once after
// the signal and the figure is the time to the exit; without, it never reads again and the
// figure is the time until the process is gone.
Outcome run_sigint_exit(const Program& p, const std::string& home, bool read_again);

}  // namespace bench
