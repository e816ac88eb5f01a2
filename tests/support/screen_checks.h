// The reader's screen as the tests expect it, stated once: the colours of the bars and the
// text, what a text row shows at a given top line, and checks of the screen model against them
// and the guide's facts. A check gives nothing when the screen is as expected, else what
// differs, for the unit tests to report as a failure and the fuzzer as a finding. The
// end-to-end checks (tests/reader_checks.h) take the same colours and rows.
#pragma once

#include <optional>
#include <string>

#include "console/screen.h"
#include "document/document.h"
#include "tests/support/guide_facts.h"

namespace screen_checks {

// The bars are black on light grey, the text light grey on black.
inline constexpr con::Attr kBar{0, 7, false};
inline constexpr con::Attr kText{7, 0, false};

// The 80 columns that show document row r: blank margin columns, the row's text, blanks.
inline std::string text_row(int r) {
  std::string s = std::string(guide_facts::kTextColumn - 1, ' ') + doc_row(r);
  s.pop_back();  // the line feed
  s.resize(80, ' ');
  return s;
}

using Fault = std::optional<std::string>;  // empty: as expected

inline std::string where(int col, int row) {
  return "column " + std::to_string(col) + " of row " + std::to_string(row);
}

inline std::string cell_text(const con::Cell& c) {
  return std::string("'") + c.ch + "' fg " + std::to_string(c.attr.fg) + " bg " +
         std::to_string(c.attr.bg) + (c.attr.blink ? " blinking" : "");
}

// Columns 1..79 of `row` show `text` in the bar colours; column 80 is blank in the normal ones.
inline Fault bar(const con::Screen& s, int row, const char* text) {
  for (int c = 1; c <= 80; ++c) {
    const con::Cell want = c < 80 ? con::Cell{text[c - 1], kBar} : con::Cell{' ', kText};
    if (!(s.at(c, row) == want)) {
      return "the bar differs at " + where(c, row) + ": " + cell_text(s.at(c, row)) + ", not " +
             cell_text(want);
    }
  }
  return {};
}

// Rows 2..24 as a full redraw at top line `top` leaves them. The margin is never written, and
// is the same whichever way it came: the first clear and a one-row scroll both leave it blank in
// the text colours, which are the normal ones.
inline Fault text_area(const con::Screen& s, int top) {
  for (int y = 2; y < 2 + guide_facts::kPageRows; ++y) {
    const std::string want = text_row(top + y - 2);
    for (int c = 1; c <= 80; ++c) {
      const con::Cell& got = s.at(c, y);
      if (got.ch != want[c - 1] || got.attr != kText) {
        return where(c, y) + " holds " + cell_text(got) + "; a redraw at top line " +
               std::to_string(top) + " shows '" + want[c - 1] + "' in the text colours";
      }
    }
  }
  return {};
}

// Rows from..to blank in the text colours, as the closing clear leaves them.
inline Fault blank_rows(const con::Screen& s, int from, int to) {
  for (int y = from; y <= to; ++y) {
    for (int c = 1; c <= 80; ++c) {
      if (!(s.at(c, y) == con::Cell{' ', kText})) {
        return where(c, y) + " holds " + cell_text(s.at(c, y)) + ", not a cleared blank";
      }
    }
  }
  return {};
}

}  // namespace screen_checks
