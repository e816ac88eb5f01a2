// The terminal's description: every entry installed here read the way the reader reads it, and
// the expansion the mirror uses checked against the terminfo library's own.
#include "console/terminal/caps.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <term.h>

#include <cstdio>
#include <string>
#include <vector>

#undef lines
#undef columns

namespace con {
namespace {

std::vector<std::string> installed_entries() {
  std::vector<std::string> names;
  FILE* p = popen("toe -a 2>/dev/null", "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    const std::size_t end = s.find_first_of(" \t\n");
    if (end > 0 && end != std::string::npos) names.push_back(s.substr(0, end));
  }
  pclose(p);
  return names;
}

bool keeps_statics(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == '%' && (s[i + 1] == 'P' || s[i + 1] == 'g') && s[i + 2] >= 'A' && s[i + 2] <= 'Z')
      return true;
  }
  return false;
}

// What the terminfo library makes of `s` with the mirror's two numbers.
std::string library(const std::string& s, int a, int b) {
  const char* t = tiparm(s.c_str(), a, b, 0, 0, 0, 0, 0, 0, 0);
  return t != nullptr ? t : "";
}

TEST(Caps, EveryInstalledEntryExpandsAsTheLibraryDoes) {
  const std::vector<std::string> names = installed_entries();
  ASSERT_GT(names.size(), 10u) << "toe -a lists the installed entries";
  const char* saved = std::getenv("TERM");
  const std::string term_before = saved != nullptr ? saved : "";
  int described = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    setenv("TERM", name.c_str(), 1);
    Caps caps;
    std::string error;
    const bool ok = describe_terminal(caps, error);
    // Each entry loaded replaces the library's current one; the old one is let go here.
    if (cur_term != nullptr) del_curterm(cur_term);
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;  // refused with a message: hardcopy, generic, or unable to move the cursor
    }
    ++described;
    EXPECT_FALSE(caps[Cap::cup].empty());
    EXPECT_FALSE(caps[Cap::clear].empty());
    for (const std::string& s : caps.str) {
      // Strings that keep static variables (%P and %g with a capital) answer differently
      // from one call to the next, whoever expands them.
      if (s.find('%') == std::string::npos || keeps_statics(s)) continue;
      for (const auto& [a, b] : {std::pair{0, 0}, {1, 2}, {7, 79}, {24, 0}, {9, 10}, {99, 123}}) {
        EXPECT_EQ(expand(s, a, b), library(s, a, b)) << "'" << s << "' with " << a << ", " << b;
      }
    }
  }
  EXPECT_GT(described, 5);
  if (saved != nullptr) {
    setenv("TERM", term_before.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

}  // namespace
}  // namespace con
