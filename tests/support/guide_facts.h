// What the reader must show, written down on the tests' side and independent of the product's
// headers, so the tests check the product instead of agreeing with it: the guide's shape, the
// page step and the bar texts. The unit tests, the fuzzer and the real-terminal suite
// (tests/real, which reads the values below with sed: keep each on one line) all take them from
// here.
#pragma once

namespace guide_facts {

// clang-format off
inline constexpr int kRowCount = 534;    // rows 0..533 in the table
inline constexpr int kLastShown = 523;   // the last row any screen shows (empty)
inline constexpr int kLastTop = 501;     // the highest top line
inline constexpr int kPageRows = 23;     // screen rows 2..24; PgUp and PgDn move this far
inline constexpr int kTextColumn = 4;    // every text row starts here

// Columns 1..79 of screen rows 1 and 25; column 80 is a blank in the text's colours.
inline constexpr char kTitle[] = "                    Tamsel's Tone Tumble V2.2 Documentation                    ";
inline constexpr char kStatus[] = "    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    ";
// clang-format on
static_assert(sizeof kTitle == 80 && sizeof kStatus == 80);

// The top line after `pages` PgDn from the first screen, while short of the last one.
constexpr int top_after_pages(int pages) {
  return 1 + pages * kPageRows;
}

}  // namespace guide_facts
