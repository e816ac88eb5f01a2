// What the web back end and the page ask of each other: the imports its JavaScript side
// (console/web/web_calls.js) gives the WebAssembly module, and the exports the page calls with
// its keys. Rows go to the page as cells of the PC's form, a character in the low byte and the
// attribute in the high one.
#pragma once

#include <cstdint>

namespace con::web {

extern "C" {
// Row `row` (0-based) of the page's screen shows `cells`, `count` of them.
void web_put_row(int row, const std::uint16_t* cells, int count);
// Rows `top`..`bottom` (0-based) turn over by one: with `insert` the bottom row goes to the
// top, otherwise the top row to the bottom. The row moved is written again after.
void web_move_rows(int top, int bottom, int insert);
// The cursor is drawn at (row, col), 0-based.
void web_set_cursor(int row, int col);
// Suspends the program until the page has typed a key (web_type_key); costs nothing meanwhile.
void web_wait_for_key();
void web_bell();
// The reader is done with the screen: the page offers to start it again.
void web_ended();

// Exported: where the page writes a key's KeyboardEvent.key name, kKeyNameBytes at most, for
// web_type_key to read `length` bytes of.
char* web_key_name();
// Exported: queues the PC bytes of that key, returning their count; 0 when the key is not the
// reader's (the page leaves it to the browser).
int web_type_key(int length);
}

inline constexpr int kKeyNameBytes = 32;

}  // namespace con::web
