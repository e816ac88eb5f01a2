// The console's host side: opening and closing the terminal, and the scripted keyboard the
// tests drive the console with instead of a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"

namespace con {

// Opens the terminal and takes it over. On failure writes one line to stderr and returns the
// exit status to end with (2); the terminal is left untouched then.
int open_terminal();
// Sends what is left, puts every mode back as it was and lets the terminal go.
void close_terminal();

// Bytes written to the terminal so far.
std::uint64_t bytes_written();

// How many times con_write has run (a redraw of the text area is 23).
std::uint64_t writes();

// The screen model the operations act on.
const Screen& screen();

// A scripted keyboard. Each step is one burst: bytes that are waiting together. With
// `terminal_bytes` the bursts are what a terminal sends and go through the key decoder, the
// clock moving on by `advance_ms` before each; otherwise they are PC key bytes as they are.
struct ScriptStep {
  std::string bytes;
  int advance_ms = 0;
};
struct Script {
  std::vector<ScriptStep> steps;
  bool terminal_bytes = false;
  // Called whenever the program would wait: the burst before has been used up.
  std::function<void()> on_wait;
  bool overrun = false;  // the program asked for more keys than the script had (it got Esc)
  std::size_t waits = 0;
};
// Runs the console on a fresh model with keys from `script` (nullptr: back to no keyboard).
void use_script(Script* script);

}  // namespace con
