// The document: the guide as a constant table of 80-byte rows, compiled into the program.
#pragma once

#include <cstdint>

inline constexpr int doc_row_count = 534;
inline constexpr int doc_row_size = 80;

// Row r starts at byte 80 * r: its text, a line feed, a NUL, then zeros to the end of the slot.
extern const char doc_lines[doc_row_count][doc_row_size];

// The highest row that may stand at the top of the text area; the program's entry sets it.
extern std::int16_t last_top;

// The NUL-terminated text of row r (line feed included), for r in 0..533.
inline const char* doc_row(int r) {
  return doc_lines[r];
}
