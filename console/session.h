// The program's way in and out of the console: opening takes the host's screen and keyboard
// over and attaches them to the console operations; closing gives them back as they were.
#pragma once

namespace con {

// On failure writes one line to stderr and returns the exit status to end with (2); the
// terminal is left untouched then.
int open_console();
// The closing screen sent, every mode put back, the host let go.
void close_console();

}  // namespace con
