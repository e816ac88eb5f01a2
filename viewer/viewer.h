// The viewer: the frame, the page loop with its keys, and the one-row scrolls, working on a
// handful of program-wide variables and reaching the screen only through the console.
#pragma once

#include <cstdint>

extern std::int16_t top_line;   // document row shown on screen row 2
extern std::int16_t drawn_top;  // the top line rows 2..24 show now; 0 before the first draw
extern std::int16_t key_char;   // first byte of the last key
extern std::int16_t key_ext;    // the byte that was waiting behind it (a scan code), or 0

inline constexpr char title_bar[] =
    "                    Tamsel's Tone Tumble V2.2 Documentation                    ";
inline constexpr char status_bar[] =
    "    Press Up, Down, PageUp, PageDown, Home, or End to move, or Esc to exit!    ";

void show_frame();
void page_loop();
void read_key();
void scroll_down_one();
void scroll_up_one();

// The whole program from its entry to the closing clear.
void viewer_main();

// Puts the program-wide state back to its start values (for running the viewer again in the
// same process, as the tests do).
void viewer_reset();
