#include "bench/programs.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "tests/support/vtpty.h"

namespace bench {
namespace {

std::string padded(const std::string& text) {
  std::string s = text.substr(0, 80);
  s.resize(80, ' ');
  return s;
}

std::string where(int row, int col) {
  return "row " + std::to_string(row + 1) + " column " + std::to_string(col + 1);
}

// Screen rows first..first+count-1 show the lines from `top`, from column `indent` + 1.
std::string check_lines(const vt::PtyTerm& t, const Lines& lines, int top, int first, int count,
                        int indent) {
  for (int y = 0; y < count; ++y) {
    const std::string want =
        padded(std::string(static_cast<std::size_t>(indent), ' ') + line_or_blank(lines, top + y));
    const std::string have = t.row_text(first + y);
    if (have != want) {
      return "screen row " + std::to_string(first + y + 1) + " is \"" + have + "\", line " +
             std::to_string(top + y) + " is \"" + want + "\"";
    }
  }
  return {};
}

std::string check_bar(const vt::PtyTerm& t, int row, std::string_view text) {
  if (t.row_text(row) != std::string(text) + " ") {
    return "bar row " + std::to_string(row + 1) + " is \"" + t.row_text(row) + "\"";
  }
  for (int c = 0; c < 79; ++c) {
    const vt::Cell cell = t.cell(row, c);
    if (cell.fg != 0 || cell.bg != 7 || cell.reverse) return "bar colours at " + where(row, c);
  }
  const vt::Cell last = t.cell(row, 79);
  if (last.bg != 0) return "bar row " + std::to_string(row + 1) + " is not black in column 80";
  return {};
}

// The reader at `top`: the bars, the text rows from column 4 in light grey on black to the
// right edge, the margin blank and black too, the cursor at the start of row 25.
std::string check_reader(const vt::PtyTerm& t, const Lines& lines, int top) {
  // The text first: it is the cheap test, and the one that fails while an answer is on its way.
  if (std::string why = check_lines(t, lines, top, 1, kReaderRows, 3); !why.empty()) return why;
  if (t.cursor_row() != 24 || t.cursor_col() != 0) {
    return "cursor at " + where(t.cursor_row(), t.cursor_col());
  }
  if (!t.cursor_visible()) return "cursor hidden";
  if (std::string why = check_bar(t, 0, kTitleBar); !why.empty()) return why;
  if (std::string why = check_bar(t, 24, kStatusBar); !why.empty()) return why;
  for (int y = 1; y <= kReaderRows; ++y) {
    const std::size_t len = line_or_blank(lines, top + y - 1).size();
    for (int c = 0; c < 80; ++c) {
      const vt::Cell cell = t.cell(y, c);
      if (cell.bg != 0) {
        return "background at " + where(y, c);
      }
      if (c >= 3 && static_cast<std::size_t>(c - 3) < len && (cell.fg != 7 || cell.reverse)) {
        return "text colour at " + where(y, c);
      }
    }
  }
  return {};
}

std::string check_reader_exit(const vt::PtyTerm& t) {
  for (int y = 0; y < 25; ++y) {
    if (t.row_text(y) != std::string(80, ' '))
      return "row " + std::to_string(y + 1) + " not cleared";
    for (int c = 0; c < 80; ++c) {
      if (t.cell(y, c).bg != 0) return "not cleared in light grey on black at " + where(y, c);
    }
  }
  if (t.cursor_row() != 0 || t.cursor_col() != 0) return "cursor not at the top left";
  if (!t.cursor_visible()) return "cursor hidden";
  return {};
}

std::string check_pager_exit(const vt::PtyTerm& t) {
  return t.alt_screen() ? "still on the alternate screen" : "";
}

std::string note(const std::string& bytes, const char* why = nullptr) {
  std::string s = printable(bytes);
  if (why != nullptr) s += std::string(" (") + why + ")";
  return s;
}

// Keys as xterm sends them, except those for which `own` names the program's own key (where it
// binds neither of xterm's forms).
void use_keys(Program& p, std::function<const char*(Key, bool)> own, const char* whose) {
  p.key = [own](Key k, bool app) {
    const char* o = own(k, app);
    return o != nullptr ? std::string(o) : xterm_key(k, app);
  };
  p.key_note = [own, whose](Key k, bool app) {
    const char* o = own(k, app);
    return o != nullptr ? note(o, whose) : note(xterm_key(k, app));
  };
}

Program base(std::string name, std::vector<std::string> argv, std::string quit, int page,
             int last_top) {
  Program p;
  p.short_name = name;
  p.name = std::move(name);
  p.argv = std::move(argv);
  p.quit_key = std::move(quit);
  p.page = page;
  p.last_top = last_top;
  return p;
}

}  // namespace

int Program::step(int top, Key k) const {
  return nav_step(top, k, page, last_top);
}

bool Program::moves_fully(int top, Key k) const {
  switch (k) {
    case Key::kDown:
      return top + 1 <= last_top;
    case Key::kUp:
      return top - 1 >= 1;
    case Key::kPgDn:
      return top + page <= last_top;
    case Key::kPgUp:
      return top - page >= 1;
    case Key::kHome:
      return top != 1;
    case Key::kEnd:
      return top != last_top;
  }
  return false;
}

Program reader_program(const std::string& path, const Lines& lines) {
  Program p = base("tumbledoc", {path}, "\x1b", kReaderRows, kReaderLastTop);
  p.short_name = "td";
  p.kitty_esc = true;
  p.sigint_deadline = true;
  use_keys(
      p, [](Key, bool) -> const char* { return nullptr; }, "");
  p.check = [lines](const vt::PtyTerm& t, int top) { return check_reader(t, lines, top); };
  p.check_exit = check_reader_exit;
  return p;
}

// less shows 24 lines (rows 1..24) and its prompt on row 25; a page is a screenful of 24.
Program less_program(const std::string& text_path, const Lines& lines) {
  const int last_line = static_cast<int>(lines.size()) - 1;
  Program p = base("less", {"less", text_path}, "q", 24, last_line - 24 + 1);
  // less binds Home and End only in the forms terminfo names for them (khome, kend: SS3 H and
  // SS3 F, what xterm sends in application mode, which less switches on); without that mode
  // its own g and G make the same moves.
  use_keys(
      p,
      [](Key k, bool app) -> const char* {
        if (app) return nullptr;
        if (k == Key::kHome) return "g";
        if (k == Key::kEnd) return "G";
        return nullptr;
      },
      "less's own key");
  p.check = [lines](const vt::PtyTerm& t, int top) -> std::string {
    if (std::string why = check_lines(t, lines, top, 0, 24, 0); !why.empty()) return why;
    if (t.cursor_row() != 24) return "the prompt is not written";
    if (t.row_text(24) == std::string(80, ' ')) return "no prompt";
    return {};
  };
  p.check_exit = check_pager_exit;
  return p;
}

// most shows 23 lines (rows 1..23), its status line with "(line,column)" on row 24 and messages
// on row 25; it lets the last line rise one row above the status line.
Program most_program(const std::string& text_path, const Lines& lines) {
  const int last_line = static_cast<int>(lines.size()) - 1;
  Program p = base("most", {"most", text_path}, "q", 23, last_line - 23 + 2);
  // most has no binding for Home or End in either form xterm sends (it rings the bell); its
  // own T and B move to the top and the bottom.
  use_keys(
      p,
      [](Key k, bool) -> const char* {
        if (k == Key::kHome) return "T";
        if (k == Key::kEnd) return "B";
        return nullptr;
      },
      "most's own key");
  p.check = [lines](const vt::PtyTerm& t, int top) -> std::string {
    if (std::string why = check_lines(t, lines, top, 0, 23, 0); !why.empty()) return why;
    const std::string status = t.row_text(23);
    if (status.rfind("-- MOST: ", 0) != 0) return "status line is \"" + status + "\"";
    if (status.find("(" + std::to_string(top) + ",1)") == std::string::npos) {
      return "status line is \"" + status + "\"";
    }
    return {};
  };
  p.check_exit = check_pager_exit;
  return p;
}

Program limit_start_program(const std::string& path, const std::string& frame, const Lines& lines) {
  if (frame.empty() || frame.find('\0') != std::string::npos)
    throw std::runtime_error("the reader's first frame cannot be passed as an argument");
  Program p = base("limit", {path, frame}, "q", kReaderRows, kReaderLastTop);
  use_keys(
      p, [](Key, bool) -> const char* { return nullptr; }, "");
  p.check = [lines](const vt::PtyTerm& t, int top) { return check_reader(t, lines, top); };
  p.check_exit = [](const vt::PtyTerm&) { return std::string(); };
  return p;
}

Program limit_keys_program(const std::string& path, const std::string& answer) {
  if (answer.empty() || answer.find('\0') != std::string::npos)
    throw std::runtime_error("the reader's Down answer cannot be passed as an argument");
  Program p = base("limit", {path, answer}, "q", kReaderRows, kReaderLastTop);
  p.answer_size = answer.size();
  use_keys(
      p, [](Key, bool) -> const char* { return nullptr; }, "");
  p.check = [](const vt::PtyTerm&, int) { return std::string(); };
  p.check_exit = [](const vt::PtyTerm&) { return std::string(); };
  return p;
}

std::string screen_dump(const vt::PtyTerm& term) {
  std::string s;
  for (int y = 0; y < term.rows(); ++y) s += "  |" + term.row_text(y) + "|\n";
  s += "  cursor at row " + std::to_string(term.cursor_row() + 1) + " column " +
       std::to_string(term.cursor_col() + 1) + "\n";
  return s;
}

}  // namespace bench
