/*
 * Runs a table of key names through pc_bytes and compares the exact bytes, an empty list standing
 * for a count of 0.
 */
#include "console/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace con::web {
namespace {

std::vector<int> bytes_of(std::string_view key) {
  unsigned char b[kMaxKeyBytes];
  const int n = pc_bytes(key, b);
  // Only the first n bytes of b were written, the rest being uninitialised; ArrowUp gives {0, 72},
  // Escape just {27}.
  return {b, b + n};
}

TEST(WebKeys, NamesBecomePcBytes) {
  const struct {
    std::string_view key;
    std::vector<int> want;
  } cases[] = {
      {"ArrowUp", {0, 72}},
      {"ArrowDown", {0, 80}},
      {"PageUp", {0, 73}},
      {"PageDown", {0, 81}},
      {"Home", {0, 71}},
      {"End", {0, 79}},
      {"ArrowLeft", {0, 75}},
      {"Delete", {0, 83}},
      {"Escape", {27}},
      {"Enter", {13}},
      {"Backspace", {8}},
      {"a", {'a'}},
      {"I", {'I'}},
      {" ", {' '}},
      {"~", {'~'}},
      // the browser keeps these
      {"Tab", {}},
      {"F5", {}},
      {"Shift", {}},
      {"Unidentified", {}},
      {"\xc3\xa9", {}},  // é: beyond ASCII
      {"", {}},
      {"arrowup", {}},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, so the message names the key that failed.
    EXPECT_EQ(bytes_of(c.key), c.want) << "key \"" << std::string(c.key) << "\"";
  }
}

}  // namespace
}  // namespace con::web
