// How many times the program under test called con_write: the viewer's tests tell a redraw of
// the text area (23 rows) from a one-row scroll (1) and from a pass that draws nothing (0).
// The count is taken at the call itself, by the linker: a test binary that links
// write_count.cpp with --wrap for con_write has each call go through the counter first, and
// the console knows nothing of it.
#pragma once

#include <cstdint>

namespace write_count {

std::uint64_t calls();

}  // namespace write_count
