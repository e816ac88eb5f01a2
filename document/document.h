// The document: the guide as a constant table of 80-byte rows, compiled into the program, and
// the numbers that describe its shape, which the reader and its tests take from here alone.
#pragma once

#include <cstdint>

inline constexpr int doc_row_count = 534;   // rows 0..533
inline constexpr int doc_row_size = 80;     // one slot: text, line feed, NUL, zero fill
inline constexpr int doc_max_text = 65;     // written from column 4, a row ends by column 68
inline constexpr int doc_page_rows = 23;    // the text area, screen rows 2 to 24
inline constexpr int doc_last_shown = 523;  // the last row any screen shows (empty)
// The highest top line: the last screen shows rows doc_last_top..doc_last_shown.
inline constexpr int doc_last_top = doc_last_shown - doc_page_rows + 1;

static_assert(doc_last_top == 501);
static_assert(doc_last_shown < doc_row_count, "the rows after the last screen are leftovers");
static_assert(doc_max_text + 2 <= doc_row_size, "text, line feed and NUL fit one slot");
static_assert(3 + doc_max_text < 80, "a row written from column 4 never reaches the right edge");

// Row r starts at byte 80 * r: its text, a line feed, a NUL, then zeros to the end of the slot.
extern const char doc_lines[doc_row_count][doc_row_size];

// The highest row that may stand at the top of the text area; the program's entry sets it.
extern std::int16_t last_top;

// The NUL-terminated text of row r (line feed included), for r in 0..533.
inline const char* doc_row(int r) {
  return doc_lines[r];
}
