// The reader as a user sees it, restated from its documented behaviour so that the benchmark
// judges the program rather than trusting its code: the two bars, the text area and what each
// key does to the top line.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bench/keys.h"

namespace bench {

// Columns 1..79 of screen rows 1 and 25, black on light grey; column 80 keeps the normal colours.
inline constexpr std::string_view kTitleBar =
    "                    Tamsel's Tone Tumble V2.2 Documentation                    ";
inline constexpr std::string_view kStatusBar =
    "    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    ";

inline constexpr int kReaderRows = 23;      // screen rows 2..24 show the text from column 4
inline constexpr int kReaderLastTop = 501;  // rows 501..523 make the last screen

// The guide's lines as the reader writes them to a pipe: [r] is line r (1-based), [0] is unused.
using Lines = std::vector<std::string>;

inline const std::string& line_or_blank(const Lines& lines, int r) {
  static const std::string kNone;
  return r >= 1 && r < static_cast<int>(lines.size()) ? lines[r] : kNone;
}

// Where a key takes a viewer of `page` rows a page whose top line may go from 1 to `last_top`.
inline int nav_step(int top, Key k, int page, int last_top) {
  switch (k) {
    case Key::kDown:
      return std::min(top + 1, last_top);
    case Key::kUp:
      return std::max(top - 1, 1);
    case Key::kPgDn:
      return std::min(top + page, last_top);
    case Key::kPgUp:
      return std::max(top - page, 1);
    case Key::kHome:
      return 1;
    case Key::kEnd:
      return last_top;
  }
  return top;
}

inline int reader_step(int top, Key k) {
  return nav_step(top, k, kReaderRows, kReaderLastTop);
}

}  // namespace bench
