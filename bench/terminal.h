// The terminal every program is run in, the same for all of them and for the ideal's plans.
#pragma once

#include <string>
#include <string_view>

namespace bench {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
// The terminfo entry the programs are given and the only one the ideal uses.
inline constexpr std::string_view kTermName = "xterm-256color";
// The environment entry that gives a program that terminal.
inline const std::string kTermEnv = "TERM=" + std::string(kTermName);

}  // namespace bench
