// What each back end provides to the program's way in and out (session.cpp, main.cpp).
#pragma once

#include "console/host.h"

namespace con {

// Takes the device over; nullptr after it wrote its own one-line reason.
Host* open_host();
// The closing screen, every mode put back.
void close_host(Host& host, const Screen& last);

}  // namespace con

// Standard output is the console the reader draws on.
bool output_is_console();
// One row of the guide as plain text; false after it said why.
bool write_output(const char* text);
