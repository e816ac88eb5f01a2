// One program's run in a pseudo-terminal of its own, every answer checked on the emulated screen
// before it counts: the script of keys, idle, the paste, memory and the exit; and the reader's
// endings measured apart: Esc on a kitty-like terminal, and SIGINT while the terminal is full;
// and the paced rounds set beside the limit programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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
  int times = 1;  // the key this many times in one write, so that one read takes them all
  std::vector<Key> keys() const { return std::vector<Key>(static_cast<std::size_t>(times), key); }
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

// A program in a terminal of its own, for the figures set beside the limit programs: started and
// then given keys one at a time, each once the answer to the one before has ended: all of it in,
// the program asleep again and nothing left to read; its screen is then checked. No quiet wait
// is needed, so many rounds fit in a run.
class Paced {
 public:
  // `application`: the cursor-key mode the program sets (as its script run found it).
  Paced(const Program& p, const std::string& home, bool application);
  ~Paced();
  Paced(const Paced&) = delete;
  Paced& operator=(const Paced&) = delete;

  // Spawns the program and waits for its first frame: the time from the spawn to its last byte,
  // in microseconds. `size`: the frame's size where known (the script's), else its screen is
  // waited for; either way the screen is checked once the program waits for a key. A limit
  // program for keys writes nothing here.
  double start_us(std::optional<std::size_t> size = std::nullopt);
  struct Answer {
    double us;          // from the key to the answer's last byte
    double cpu_us;      // the program's time on a CPU for it, from its schedstat nanoseconds
    std::size_t bytes;  // the answer's size
  };
  // The key, its answer ended; `size` as for start_us (a limit program for keys has its own).
  Answer press(Key k, std::optional<std::size_t> size = std::nullopt);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace bench
