/*
 * Builds the resize notice by choosing the longer or shorter wording, then cutting it greedily
 * into rows at spaces.
 */
#include "console/too_small.h"

#include <algorithm>
#include <string_view>

#include "console/screen.h"

namespace con {

std::vector<std::string> too_small_message(int cols, int lines) {
  const std::string need =
      "tumbledoc needs a terminal of " + std::to_string(kCols) + "x" + std::to_string(kRows);
  const std::string have = std::to_string(cols) + "x" + std::to_string(lines);
  // At least 1, so each pass of the wrap below consumes something.
  const std::size_t width = static_cast<std::size_t>(std::max(1, cols - 1));
  std::string text = need + "; this is " + have + ". Enlarge it or press Esc.";
  // At 60x20 the long form's 76 characters exceed 59; this one's 58 fit one row.
  if (text.size() > width) text = need + ", not " + have + "; Esc quits.";
  // Word-wrapped to the width.
  std::vector<std::string> rows;
  std::string_view rest = text;
  while (!rest.empty() && static_cast<int>(rows.size()) < lines) {
    std::size_t take = std::min(rest.size(), width);
    if (take < rest.size()) {
      // Looks one character past the row, so a word ending exactly at the width stays whole; a
      // longer word is split.
      const std::size_t sp = rest.substr(0, take + 1).rfind(' ');
      if (sp != std::string_view::npos && sp > 0) take = sp;
    }
    rows.emplace_back(rest.substr(0, take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return rows;
}

}  // namespace con
