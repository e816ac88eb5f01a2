/*
 * Tests the guide's text against the rules for the document table and words each breach as a
 * message. check_guide splits the text into rows, tests them one by one, then looks at the final
 * line feed, the row count and the rows with fixed content, and sorts its findings by line. It
 * collects problems instead of stopping at the first. The rows are views into the caller's text,
 * which must outlive them.
 */
#include "document/doc_check.h"

#include <algorithm>
#include <cstdio>

namespace doc {
namespace {

constexpr std::string_view kHeadOpen = "/**** ";
constexpr std::string_view kHeadClose = " ****/";

struct FixedRow {
  int row;
  std::string_view text;
};
// Rows the viewer and its bounds rely on: the first heading, the closing heading and the
// empty last row that make doc_last_top the last top line.
constexpr FixedRow kFixedRows[] = {
    {8, "/**** INTRODUCTION ****/"},
    {doc_last_shown - 1, "/**** THAT'S ALL, FOLKS! ****/"},
    {doc_last_shown, ""},
};

// Carriage return and tab come first, since the c < 32 branch would otherwise give only their
// numbers.
std::string byte_name(unsigned char c) {
  char buf[48];
  if (c == '\r') return "a carriage return (was the file saved with CRLF line ends?)";
  if (c == '\t') return "a tab (use spaces)";
  if (c == 127) {
    std::snprintf(buf, sizeof buf, "the control byte 127 (DEL)");
  } else if (c < 32) {
    std::snprintf(buf, sizeof buf, "the control byte %u", static_cast<unsigned>(c));
  } else {
    std::snprintf(buf, sizeof buf, "the non-ASCII byte 0x%02X", static_cast<unsigned>(c));
  }
  return buf;
}

}  // namespace

bool is_heading(std::string_view row) {
  if (row.size() <= kHeadOpen.size() + kHeadClose.size()) return false;
  if (!row.starts_with(kHeadOpen) || !row.ends_with(kHeadClose)) return false;
  std::string_view title =
      row.substr(kHeadOpen.size(), row.size() - kHeadOpen.size() - kHeadClose.size());
  if (title.front() == ' ' || title.back() == ' ') return false;
  for (char c : title) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

std::vector<std::string_view> split_rows(std::string_view text) {
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    // Steps past the line feed, so a final one adds no empty row: "a\n" gives one row, "a\n\n"
    // two. Without a final feed this passes the size and ends the loop.
    start = end + 1;
  }
  return rows;
}

std::vector<Problem> check_guide(std::string_view text) {
  std::vector<Problem> problems;
  std::vector<std::string_view> rows = split_rows(text);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    std::string_view row = rows[i];
    bool bytes_ok = true;
    // Unsigned, so bytes from 0x80 up are not taken for negative values and named as control
    // bytes.
    for (unsigned char c : row) {
      if (c < 32 || c >= 127) {
        problems.push_back({line, "holds " + byte_name(c) + "; rows are printable ASCII only"});
        bytes_ok = false;
        break;
      }
    }
    if (static_cast<int>(row.size()) > doc_max_text) {
      problems.push_back({line, "is " + std::to_string(row.size()) + " characters long; at most " +
                                    std::to_string(doc_max_text) + " fit"});
    }
    if (bytes_ok && row.starts_with("/****") && !is_heading(row)) {
      problems.push_back({line,
                          "starts like a heading but is not of the form \"/**** TITLE ****/\""
                          " with an upper-case title"});
    }
  }

  if (!text.empty() && text.back() != '\n') {
    problems.push_back({static_cast<int>(rows.size()), "has no line feed at its end"});
  }
  if (static_cast<int>(rows.size()) != doc_row_count) {
    problems.push_back({0, "has " + std::to_string(rows.size()) +
                               " rows; the document needs exactly " +
                               std::to_string(doc_row_count) + " (rows 0 to " +
                               std::to_string(doc_row_count - 1) + ", one per line)"});
  }
  for (const FixedRow& f : kFixedRows) {
    // The bounds test comes first because a short text still gets here after its wrong row count
    // is noted.
    if (f.row < static_cast<int>(rows.size()) && rows[f.row] != f.text) {
      std::string want = f.text.empty() ? "empty" : "\"" + std::string(f.text) + "\"";
      problems.push_back(
          {f.row + 1, "is row " + std::to_string(f.row) + ", which must be " + want});
    }
  }

  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return problems;
}

std::string format_problem(std::string_view file, const Problem& p) {
  std::string out(file);
  if (p.line > 0) out += ":" + std::to_string(p.line);
  out += ": ";
  out += p.line > 0 ? "this row " : "the text ";
  out += p.rule;
  return out;
}

}  // namespace doc
