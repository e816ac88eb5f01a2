// The console operations: the PC's text screen and keyboard as the viewer uses them. Each
// changes the screen model first; on a real terminal the mirror then brings the terminal to
// the model whenever the program is about to wait for a key with none waiting.
#pragma once

#include <cstdint>

void con_text_mode(std::int16_t mode);
void con_clear_screen();
void con_text_color(std::int16_t colour);
void con_text_background(std::int16_t colour);
void con_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
void con_goto(std::int16_t col, std::int16_t row);
void con_clear_eol();
void con_write(const char* s);
void con_insert_line();
void con_delete_line();
// Nonzero when a keyboard byte waits; never blocks.
std::int16_t con_key_ready();
// The next keyboard byte, waiting for it when needed; an extended key gives 0, then its scan
// code, which is already waiting when the 0 returns.
std::int16_t con_read_key();
// Shows the screen (on a terminal: sends the frame of what changed), then sleeps until a key
// may be waiting or a timer of the key decoder runs out. The loop that polls for a key calls it
// between checks, so the screen is out before the wait and waiting costs no CPU.
void con_show_and_wait();
