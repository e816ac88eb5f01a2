// The line shown instead of the screen while the terminal or console window is smaller than
// 80x25, the same on every host.
#pragma once

#include <string>
#include <vector>

namespace con {

// Rows of at most `cols` - 1 characters (the last column is never written), at most `lines`
// of them: one row wherever the window is 80 columns or wider, a shorter form below that.
std::vector<std::string> too_small_message(int cols, int lines);

}  // namespace con
