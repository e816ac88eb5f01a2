// What a back end gives the core: its host taken over and given back, and the plain path for
// output that is not a console. The build links exactly one back end.
#pragma once

#include "console/host.h"

namespace con {

// Takes the screen and the keyboard over. nullptr when it cannot, after writing the one line
// that says why; the device is left as it was then.
Host* open_host();
// The closing screen `last` sent, every mode put back, the host let go.
void close_host(const Screen& last);

// Whether standard output is the console the host would draw on.
bool output_is_console();
// Writes `text` whole to standard output, for output that is not the console. False when the
// output takes no more: after a message, unless the reader on the other end simply stopped.
bool write_output(const char* text);

}  // namespace con
