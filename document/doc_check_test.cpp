/*
 * Tests the guide's rules in two ways: by calling check_guide and format_problem directly, and by
 * running the table generator as a separate process. Both start from good_rows, a text that
 * passes, and spoil one thing in it, so that a complaint can be traced to that change. join turns
 * rows into text, and split_rows takes it apart again when a case replaces a single row.
 */
#include "document/doc_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace doc {
namespace {

// The smallest text that keeps every rule: the fixed rows, and sentences elsewhere.
std::vector<std::string> good_rows() {
  // Rows after 523 keep this filler, since no rule fixes their content.
  std::vector<std::string> rows(doc_row_count, "A row of text.");
  rows[0] = rows[1] = "";
  rows[2] = "/**** A TITLE ****/";
  rows[8] = "/**** INTRODUCTION ****/";
  rows[522] = "/**** THAT'S ALL, FOLKS! ****/";
  rows[523] = "";
  return rows;
}

std::string join(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

TEST(DocCheck, AGoodTextPasses) {
  EXPECT_TRUE(check_guide(join(good_rows())).empty());
}

TEST(DocCheck, EachBrokenRuleIsNamedWithItsLine) {
  struct Case {
    const char* name;
    // Works on the joined text, not on rows, so a case can also damage line feeds and the row
    // count.
    std::function<void(std::string&)> spoil;  // on the joined text
    int line;
    const char* says;
  };
  auto row_text = [](int row, std::string text) {
    // Captures by value, because the returned lambda outlives row_text's parameters.
    return [row, text](std::string& t) {
      auto rows = split_rows(t);
      // Copies the rows out first: the views point into t, which is about to be assigned.
      std::vector<std::string> r(rows.begin(), rows.end());
      r[row] = text;
      t = join(r);
    };
  };
  const Case cases[] = {
      {"a row too few",
       [](std::string& t) {
         // Drops the final line feed, then everything after the one before it. The last row goes
         // whole and the text still ends in a line feed, so only the count is wrong.
         t.erase(t.size() - 1);
         t.erase(t.rfind('\n') + 1);
       },
       0, "has 533 rows; the document needs exactly 534"},
      {"a row too many", [](std::string& t) { t += "more\n"; }, 0, "has 535 rows"},
      {"no line feed at the end", [](std::string& t) { t += "tail"; }, 535,
       "no line feed at its end"},
      {"a row of 66 characters", row_text(40, std::string(66, 'x')), 41,
       "is 66 characters long; at most 65 fit"},
      {"a tab", row_text(41, "col\tumn"), 42, "a tab"},
      {"CRLF line ends",
       [](std::string& t) {
         t.insert(t.find("A row"), "x\r");
         t.erase(t.find("\nx\r") + 1, 1);
       },
       4, "carriage return (was the file saved with CRLF line ends?)"},
      {"another control byte", row_text(42, "bell\a"), 43, "the control byte 7"},
      {"byte 127", row_text(43, "del\x7f"), 44, "the control byte 127"},
      {"a non-ASCII byte", row_text(44, "caf\xc3\xa9"), 45, "the non-ASCII byte 0xC3"},
      {"row 8 changed", row_text(8, "/**** INTRO ****/"), 9,
       "row 8, which must be \"/**** INTRODUCTION ****/\""},
      {"row 522 changed", row_text(522, "The end."), 523, "row 522, which must be"},
      {"row 523 not empty", row_text(523, "more"), 524, "row 523, which must be empty"},
      {"a heading in lower case", row_text(100, "/**** Game One ****/"), 101, "not of the form"},
      {"a heading left open", row_text(101, "/**** GAME ONE"), 102, "not of the form"},
      {"a heading with no title", row_text(102, "/****  ****/"), 103, "not of the form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = join(good_rows());
    c.spoil(text);
    const auto problems = check_guide(text);
    // Must stop the test here, since the failure message below calls problems.front().
    ASSERT_FALSE(problems.empty());
    bool found = false;
    for (const auto& p : problems)
      found = found || (p.line == c.line && p.rule.find(c.says) != std::string::npos);
    EXPECT_TRUE(found) << "first problem: " << format_problem("guide.txt", problems.front());
  }
}

TEST(DocCheck, ProblemsReadLikeCompilerMessages) {
  EXPECT_EQ(format_problem("document/guide.txt", {12, "is 70 characters long; at most 65 fit"}),
            "document/guide.txt:12: this row is 70 characters long; at most 65 fit");
  EXPECT_EQ(format_problem("g.txt", {0, "has 3 rows"}), "g.txt: the text has 3 rows");
}

// The generator is what the build runs: a broken text must stop it and leave no table.
TEST(DocCheck, TheBuildStepRefusesABrokenTextAndLeavesNoTable) {
  // A writable array, as mkdtemp replaces the X's in place.
  char dir[] = "/tmp/doccheckXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/guide.txt", out = std::string(dir) + "/table.cpp";
  auto run = [&](const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it. Binary mode keeps the bytes as given.
    std::ofstream(in, std::ios::binary) << text;
    const std::string cmd =
        std::string(GEN_DOC_TABLE) + " " + in + " " + out + " 2>" + dir + "/err";
    return std::system(cmd.c_str());
  };
  // This good run has to come first: it leaves a table behind, so the later check shows that a
  // failed run removes the old one too.
  ASSERT_EQ(run(join(good_rows())), 0);
  EXPECT_EQ(access(out.c_str(), F_OK), 0);

  auto rows = good_rows();
  rows[9] = "tab\there";
  EXPECT_NE(run(join(rows)), 0);
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "a stale table survived a failed check";
  std::ifstream err(std::string(dir) + "/err");
  std::string msg((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(msg.find(in + ":10: this row holds a tab"), std::string::npos) << msg;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace doc
