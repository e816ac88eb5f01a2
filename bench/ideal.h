// The fewest bytes a program would need on xterm for each change of the reader's screen: the
// limit the benchmark measures the reader's output against.
//
// The limit is found by search, not by formula: for every change a small planner tries the ways
// an xterm program has (each row's changed cells written with the gaps skipped or rewritten,
// erase to end of line, erase characters, one clear of the screen, and for row shifts the scroll
// region with SU/SD, LF at its bottom or RI at its top) and keeps the shortest. It uses only
// what the xterm-256color terminfo entry offers, with xterm's own short forms (a parameter of 1
// left out, as in CSI S), and assumes output without post-processing (no CR added to LF), as a
// full-screen program sets its terminal. The target is exact: the same characters in the same
// colours as the reader's screen model: the whole 80x25 screen black but for the two bars, margins
// and the bars' column 80 included.
// The pen is no part of the screen, so each change may start with whichever pen suits it; the
// scroll region is, and the first one-row move pays for setting it.
// The benchmark replays every planned string in the emulator and checks the screen it gives.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "bench/reader.h"
#include "bench/terminal.h"

namespace bench {

// The three looks of the reader's screen: the terminal's default colours, the text's light grey
// on black, and the bars' black on light grey. Each has its own background, so a blank cell's
// look is known from its background alone.
enum class Look : std::uint8_t { kDefault, kText, kBar };

struct Cell {
  char ch = ' ';
  Look look = Look::kDefault;
  friend bool operator==(const Cell&, const Cell&) = default;
};

using Screen = std::array<std::array<Cell, kScreenCols>, kScreenRows>;

// What the terminal shows and the state it is in, as far as the sender knows.
struct Term {
  Screen cells{};
  int row = -1, col = -1;  // 0-based cursor; -1 when unknown
  std::optional<Look> pen;
  int top = 0, bottom = kScreenRows - 1;  // scroll region, 0-based and inclusive
};

class Ideal {
 public:
  explicit Ideal(Lines lines);

  // From a terminal in an unknown state to the first screen. The scroll region is taken to be
  // the whole screen, as every program leaves it; the pen and the cursor are unknown.
  std::string start();
  // The reader takes the keys, all before it draws (a single key, or a paste); the bytes that
  // bring the terminal from the screen before them to the screen after.
  std::string keys(const std::vector<Key>& keys);
  // The closing clear (the whole screen in the text colours, the cursor at the top left) and
  // the modes put back: the scroll region and the attributes.
  std::string quit();

  int top() const { return top_; }
  // The pen change the last planned change assumed done before it (not counted in it), for
  // replaying the plans one after the other.
  const std::string& free_setup() const { return setup_; }
  // The reader's screen model now.
  Screen target() const;

 private:
  Lines lines_;
  int top_ = 1;
  Term term_;
  std::string setup_;
};

// The ideal's bytes for each byte figure, by figure id, as the benchmark replayed and checked them.
struct IdealFigures {
  std::map<std::string, std::string> bytes;
};

}  // namespace bench
