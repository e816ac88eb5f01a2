// Rules the guide's text must keep to become the document table, shared by the table
// generator (which stops the build on any problem) and the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace doc {

struct Problem {
  int line;          // 1-based line of the text file; 0 when about the file as a whole
  std::string rule;  // what is wrong, in words
};

// Checks the whole text (one table row per line, each ending in a line feed). Returns every
// problem found, in line order; an empty result means the text can become the table.
std::vector<Problem> check_guide(std::string_view text);

// "FILE:LINE: RULE" (or "FILE: RULE" for the whole file), the form compilers use, so editors
// can jump to the line.
std::string format_problem(std::string_view file, const Problem& p);

// The rows' texts without their line feeds; only meaningful once check_guide found nothing.
std::vector<std::string_view> split_rows(std::string_view text);

// True for "/**** TITLE ****/" with a non-empty title of no lower-case letters.
bool is_heading(std::string_view row);

}  // namespace doc
