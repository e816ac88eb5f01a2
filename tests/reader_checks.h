// What the reader's screen and the terminal's modes must look like, for the tests that run
// the real binary on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/guide_facts.h"
#include "tests/support/screen_checks.h"
#include "tests/support/vtpty.h"

namespace reader {

using guide_facts::kLastShown;
using guide_facts::kLastTop;
using guide_facts::kPageRows;
using guide_facts::kStatus;
using guide_facts::kTitle;
using guide_facts::top_after_pages;
using screen_checks::text_row;

// Black and light grey have the same numbers on the PC and in the terminal's palette.
inline constexpr int kBarFg = screen_checks::kBar.fg, kBarBg = screen_checks::kBar.bg;
inline constexpr int kTextFg = screen_checks::kText.fg, kTextBg = screen_checks::kText.bg;

// The binary under test: TUMBLEDOC_BIN when set (the packaging check runs an unpacked one).
inline std::string binary() {
  const char* b = std::getenv("TUMBLEDOC_BIN");
  return b != nullptr && *b != '\0' ? b : TUMBLEDOC_PATH;
}

// A wait status as the tests name it: "exit 0", "signal TERM", or "still running".
inline std::string status_text(const std::optional<int>& st) {
  if (!st) return "still running";
  if (WIFEXITED(*st)) return "exit " + std::to_string(WEXITSTATUS(*st));
  if (WIFSIGNALED(*st)) return std::string("signal ") + sigabbrev_np(WTERMSIG(*st));
  return "status " + std::to_string(*st);
}

// Waits, without reading the terminal, until the process is in one of `states` as
// /proc/PID/stat names them (T stopped, Z ended but not yet reaped; a process already reaped
// counts as Z).
inline bool reaches_state(pid_t pid, const char* states, int timeout_ms) {
  const std::int64_t until = vt::now_ns() + std::int64_t{timeout_ms} * 1'000'000;
  while (vt::now_ns() < until) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const std::size_t paren = line.rfind(')');
    if (paren == std::string::npos) return std::strchr(states, 'Z') != nullptr;
    if (paren + 2 < line.size() && std::strchr(states, line[paren + 2]) != nullptr) return true;
    usleep(1000);
  }
  return false;
}

// The modes a new terminal starts with: those of a pty whose program changes nothing.
inline termios fresh_modes() {
  vt::PtyTerm t;
  t.spawn({"sleep", "5"});
  return t.slave_termios();
}

inline testing::AssertionResult same_modes(const termios& got, const termios& want) {
  if (got.c_iflag == want.c_iflag && got.c_oflag == want.c_oflag && got.c_lflag == want.c_lflag &&
      got.c_cflag == want.c_cflag && got.c_cc[VMIN] == want.c_cc[VMIN] &&
      got.c_cc[VTIME] == want.c_cc[VTIME]) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << std::hex << "termios left as iflag " << got.c_iflag << " oflag " << got.c_oflag
         << " lflag " << got.c_lflag << " cflag " << got.c_cflag << ", found as " << want.c_iflag
         << " " << want.c_oflag << " " << want.c_lflag << " " << want.c_cflag;
}

// The frame as a full redraw at top line `top` leaves it, its title bar on terminal row `at`
// (-1: the frame has moved up a row to make room for the shell's prompt, taking the title away).
inline testing::AssertionResult frame_at(const vt::PtyTerm& t, int top, int at) {
  auto bar = [&](int row, const char* text) -> testing::AssertionResult {
    if (t.row_text(row).substr(0, 80) != std::string(text) + " ") {
      return testing::AssertionFailure()
             << "row " << row + 1 << " is \"" << t.row_text(row) << "\"";
    }
    for (int c = 0; c < 80; ++c) {
      const vt::Cell cell = t.cell(row, c);
      // Column 80 is a blank of the black screen, which shows only its background.
      if (c < 79 ? cell.fg != kBarFg || cell.bg != kBarBg : cell.bg != kTextBg) {
        return testing::AssertionFailure()
               << "bar colours at row " << row + 1 << " column " << c + 1;
      }
    }
    return testing::AssertionSuccess();
  };
  if (at >= 0) {
    if (auto r = bar(at, kTitle); !r) return r;
  }
  for (int y = 1; y <= kPageRows; ++y) {
    const int row = at + y;
    const std::string want = text_row(top + y - 1);
    if (t.row_text(row).substr(0, 80) != want) {
      return testing::AssertionFailure() << "row " << row + 1 << " is \"" << t.row_text(row)
                                         << "\", not document row " << top + y - 1;
    }
    for (int c = 0; c < 80; ++c) {
      const vt::Cell cell = t.cell(row, c);
      if (cell.bg != kTextBg || (want[c] != ' ' && cell.fg != kTextFg)) {
        return testing::AssertionFailure() << "colours at row " << row + 1 << " column " << c + 1;
      }
    }
  }
  return bar(at + kPageRows + 1, kStatus);
}

inline testing::AssertionResult cursor_at(const vt::PtyTerm& t, int row, int col) {
  if (t.cursor_row() == row && t.cursor_col() == col && t.cursor_visible()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "cursor at row " << t.cursor_row() + 1 << " column " << t.cursor_col() + 1
         << (t.cursor_visible() ? "" : ", hidden");
}

// After Esc: the whole 80x25 screen blank in light grey on black, the cursor at the top-left.
inline testing::AssertionResult cleared(const vt::PtyTerm& t) {
  for (int y = 0; y < 25; ++y) {
    if (t.row_text(y).substr(0, 80) != std::string(80, ' ')) {
      return testing::AssertionFailure() << "row " << y + 1 << " is \"" << t.row_text(y) << "\"";
    }
    for (int c = 0; c < 80; ++c) {
      if (t.cell(y, c).bg != kTextBg)
        return testing::AssertionFailure() << "row " << y + 1 << " not cleared";
    }
  }
  return cursor_at(t, 0, 0);
}

// Past the 80x25 screen, on a larger terminal: blank, in the terminal's own colours.
inline testing::AssertionResult outside_untouched(const vt::PtyTerm& t) {
  for (int y = 0; y < t.rows(); ++y) {
    for (int c = y < 25 ? 80 : 0; c < t.cols(); ++c) {
      const vt::Cell cell = t.cell(y, c);
      if (cell.text != " " || cell.bg != -1) {
        return testing::AssertionFailure() << "row " << y + 1 << " column " << c + 1 << " holds '"
                                           << cell.text << "' on background " << cell.bg;
      }
    }
  }
  return testing::AssertionSuccess();
}

// The reader waiting at top line `top`.
inline testing::AssertionResult shows(const vt::PtyTerm& t, int top) {
  if (auto r = frame_at(t, top, 0); !r) return r;
  return cursor_at(t, 24, 0);
}

}  // namespace reader
