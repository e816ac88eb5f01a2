#include "document/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "document/doc_check.h"
#include "tests/support/guide_facts.h"

namespace {

TEST(DocumentTable, EveryRowIsTextThenOneLineFeedThenZeros) {
  static_assert(std::size(doc_lines) == guide_facts::kRowCount);
  for (int r = 0; r < guide_facts::kRowCount; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    const char* row = doc_lines[r];
    const std::size_t len = std::strlen(row);
    ASSERT_GE(len, 1u);
    ASSERT_LE(len, 66u);  // 65 characters and the line feed
    EXPECT_EQ(row[len - 1], '\n');
    for (std::size_t i = 0; i + 1 < len; ++i) {
      EXPECT_TRUE(row[i] >= 32 && row[i] <= 126) << "byte " << i << " is " << int(row[i]);
    }
    for (std::size_t i = len; i < 80; ++i) ASSERT_EQ(row[i], 0) << "byte " << i;
  }
}

// The first screen opens on two empty rows and the title heading. (The rows the bounds rely on,
// the introduction's heading and the closing rows, are the generator's rules: the build stops
// without them.)
TEST(DocumentTable, TheFirstScreenOpensWithTheTitle) {
  EXPECT_STREQ(doc_row(0), "\n");
  EXPECT_STREQ(doc_row(1), "\n");
  EXPECT_TRUE(doc::is_heading(std::string(doc_row(2), std::strlen(doc_row(2)) - 1)));
}

TEST(DocumentTable, TheLeftoverRowsNoScreenShows) {
  const int first = guide_facts::kLastShown + 1;
  const std::string footer = doc_row(first);
  EXPECT_NE(footer.find("Tamsel's Tone Tumble V2.2 Documentation"), std::string::npos);
  EXPECT_NE(footer.find("10"), std::string::npos);
  for (int d = 1; d <= 5; ++d) EXPECT_EQ(doc_row(first + d), std::to_string(d) + " \n");
  for (int r = first + 6; r < guide_facts::kRowCount; ++r) EXPECT_STREQ(doc_row(r), "\n");
}

// The guide as a reader meets it: pages with running footers 1..10 in order, and a contents
// list that names the headings that follow it.
TEST(DocumentTable, FootersAndContentsMatchTheText) {
  std::vector<int> pages;
  std::vector<std::string> headings;
  int contents_row = -1, list_end = -1;
  for (int r = 1; r <= guide_facts::kLastShown + 1; ++r) {
    std::string row(doc_row(r), std::strlen(doc_row(r)) - 1);
    if (row.find("Tamsel's Tone Tumble V2.2 Documentation") != std::string::npos) {
      pages.push_back(std::stoi(row.substr(row.find_last_of(' ') + 1)));
    }
    if (doc::is_heading(row)) {
      const std::string title = row.substr(6, row.size() - 12);
      if (title == "CONTENTS")
        contents_row = r;
      else if (contents_row > 0) {
        if (list_end < 0) list_end = r;
        headings.push_back(title);
      }
    }
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_GT(contents_row, 8);
  ASSERT_GE(headings.size(), 17u) << "ten games and the sections around them";
  // Each heading after the list appears in it, in the same order.
  int at = contents_row + 1;
  for (const std::string& h : headings) {
    if (h == "THAT'S ALL, FOLKS!") continue;
    bool found = false;
    for (; at < list_end && !found; ++at)
      found = std::string(doc_row(at)).find(h) != std::string::npos;
    EXPECT_TRUE(found) << "\"" << h << "\" is missing from the contents, or out of order";
  }
}

}  // namespace
