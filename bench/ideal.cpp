#include "bench/ideal.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace bench {
namespace {

constexpr int kLastRow = kScreenRows - 1;
constexpr int kLastCol = kScreenCols - 1;

// ---- xterm's sequences -------------------------------------------------------------------

// A control sequence with one parameter; 1 is its default and is left out.
std::string csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  return s + final;
}

// CUP; a row or column of 1 is the default and is left out.
std::string cup(int row, int col) {
  std::string s = "\x1b[";
  if (row > 0) s += std::to_string(row + 1);
  if (col > 0) s += ";" + std::to_string(col + 1);
  return s + "H";
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- the terminal as the sender tracks it --------------------------------------------------

void fill(Term& t, int row, int from, int to, Look look) {
  for (int c = from; c < to; ++c) t.cells[row][c] = Cell{' ', look};
}

// Rows of the scroll region move by n (up when n > 0); the rows brought in are blank in the
// pen's background, as xterm erases with it (bce).
void scroll(Term& t, int n) {
  const Look blank = t.pen.value_or(Look::kDefault);
  for (int step = 0; step < std::abs(n); ++step) {
    if (n > 0) {
      for (int r = t.top; r < t.bottom; ++r) t.cells[r] = t.cells[r + 1];
      fill(t, t.bottom, 0, kScreenCols, blank);
    } else {
      for (int r = t.bottom; r > t.top; --r) t.cells[r] = t.cells[r - 1];
      fill(t, t.top, 0, kScreenCols, blank);
    }
  }
}

void sgr(Term& t, Look look, std::string& out) {
  if (t.pen == look) return;
  // From an unknown pen the other attributes (bold, reverse, ...) are reset too.
  const bool known = t.pen.has_value();
  switch (look) {
    case Look::kDefault:
      out += "\x1b[m";
      break;
    case Look::kText:
      out += known ? "\x1b[37;40m" : "\x1b[0;37;40m";
      break;
    case Look::kBar:
      out += known ? "\x1b[30;47m" : "\x1b[0;30;47m";
      break;
  }
  t.pen = look;
}

// DECSTBM; xterm then homes the cursor.
void set_region(Term& t, int top, int bottom, std::string& out) {
  if (top == 0 && bottom == kLastRow) {
    out += "\x1b[r";
  } else {
    out += "\x1b[" + (top > 0 ? std::to_string(top + 1) : std::string()) + ";" +
           std::to_string(bottom + 1) + "r";
  }
  t.top = top;
  t.bottom = bottom;
  t.row = t.col = 0;
}

// Ways to reach `row` keeping the column. LF and CUD stop at (LF: scroll at) the region's
// bottom when they start at or above it, CUU and RI at its top likewise, so those are used
// only where the move does not cross a margin; VPA is absolute.
std::vector<std::string> vertical(const Term& t, int row) {
  if (t.row == row) return {""};
  std::vector<std::string> ways{csi(row + 1, 'd')};
  if (t.row < 0) return ways;
  if (row > t.row && !(t.row <= t.bottom && row > t.bottom)) {
    ways.push_back(csi(row - t.row, 'B'));
    ways.push_back(std::string(static_cast<std::size_t>(row - t.row), '\n'));
  }
  if (row < t.row && !(t.row >= t.top && row < t.top)) {
    ways.push_back(csi(t.row - row, 'A'));
    ways.push_back(repeat("\x1bM", t.row - row));
  }
  return ways;
}

std::vector<std::string> horizontal(const Term& t, int col) {
  if (t.col == col) return {""};
  std::vector<std::string> ways{csi(col + 1, 'G')};
  if (col == 0) ways.push_back("\r");
  if (col > 0) ways.push_back("\r" + csi(col, 'C'));
  if (t.col >= 0 && col > t.col) ways.push_back(csi(col - t.col, 'C'));
  if (t.col >= 0 && col < t.col) {
    ways.push_back(csi(t.col - col, 'D'));
    if (t.col - col <= 4) ways.push_back(std::string(static_cast<std::size_t>(t.col - col), '\b'));
  }
  return ways;
}

void move(Term& t, int row, int col, std::string& out) {
  if (t.row == row && t.col == col) return;
  std::string best = cup(row, col);
  if (t.row >= 0) {
    for (const std::string& v : vertical(t, row)) {
      for (const std::string& h : horizontal(t, col)) {
        if (v.size() + h.size() < best.size()) best = v + h;
      }
    }
  }
  out += best;
  t.row = row;
  t.col = col;
}

void put(Term& t, char ch, std::string& out) {
  out += ch;
  t.cells[t.row][t.col] = Cell{ch, *t.pen};
  // On the last column xterm holds the cursor there until the next character wraps it; what
  // follows is planned as if its column were unknown.
  t.col = t.col == kLastCol ? -1 : t.col + 1;
}

// ---- planning ------------------------------------------------------------------------------

using Row = std::array<Cell, kScreenCols>;

struct Plan {
  Term t;
  std::string out;
  std::optional<Look> from_pen;  // the pen the plan started with
};

void keep_best(std::optional<Plan>& best, Plan p) {
  if (!best || p.out.size() < best->out.size()) best = std::move(p);
}

// Rewriting cells with the pen as it is keeps them right when they are to have its look.
bool rewritable(const Term& t, const Row& want, int from, int to) {
  if (!t.pen) return false;
  for (int c = from; c < to; ++c) {
    if (want[c].look != *t.pen) return false;
  }
  return true;
}

void rewrite(Term& t, const Row& want, int to, std::string& out) {
  while (t.col < to) put(t, want[t.col].ch, out);
}

// Puts the cursor at (row, col): by a move, or by rewriting the cells on the way from where
// the cursor stands or from the start of the row, whichever is shortest.
void enter(Term& t, int row, int col, const Row& want, std::string& out) {
  if (t.row == row && t.col == col) return;
  std::optional<Plan> best;
  {
    Plan p{t, {}, {}};
    move(p.t, row, col, p.out);
    keep_best(best, std::move(p));
  }
  auto via = [&](int from_col) {
    if (from_col < 0 || from_col > col || !rewritable(t, want, from_col, col)) return;
    Plan p{t, {}, {}};
    move(p.t, row, from_col, p.out);
    rewrite(p.t, want, col, p.out);
    keep_best(best, std::move(p));
  };
  via(0);
  via(t.col);
  t = best->t;
  out += best->out;
}

// Writes every cell of `row` in from..to that differs from `want`.
void write_changes(Term& t, int row, const Row& want, int from, int to, std::string& out) {
  int c = from;
  for (;;) {
    while (c <= to && t.cells[row][c] == want[c]) ++c;
    if (c > to) return;
    enter(t, row, c, want, out);
    while (c <= to && t.cells[row][c] != want[c]) {
      sgr(t, want[c].look, out);
      put(t, want[c].ch, out);
      ++c;
    }
  }
}

// One row brought to `want`: the changed cells written, or the blank tail erased to the end of
// the line (EL), or the changed part erased first (EL or ECH) and then written.
void fix_row(Term& t, int row, const Row& want, std::string& out) {
  int first = -1, last = -1;
  for (int c = 0; c < kScreenCols; ++c) {
    if (t.cells[row][c] != want[c]) {
      if (first < 0) first = c;
      last = c;
    }
  }
  if (first < 0) return;
  std::optional<Plan> best;
  {
    Plan p{t, {}, {}};
    write_changes(p.t, row, want, first, last, p.out);
    keep_best(best, std::move(p));
  }
  // EL: from `tail` on the row is to be blank in one look, which the erase gives when the pen
  // has it.
  const Look tail_look = want[kLastCol].look;
  int tail = kScreenCols;
  while (tail > 0 && want[tail - 1] == Cell{' ', tail_look}) --tail;
  if (last >= tail) {
    Plan head{t, {}, {}};
    if (first < tail) write_changes(head.t, row, want, first, tail - 1, head.out);
    int next = tail;
    while (next < kLastCol && head.t.cells[row][next] == want[next]) ++next;
    for (int at : {tail, next}) {
      Plan p = head;
      if (p.t.row == row && p.t.col >= tail && p.t.col <= next) at = p.t.col;
      enter(p.t, row, at, want, p.out);
      sgr(p.t, tail_look, p.out);
      p.out += "\x1b[K";
      fill(p.t, row, at, kScreenCols, tail_look);
      keep_best(best, std::move(p));
    }
  }
  // Erase first, then write what the erase did not leave right: EL from the first change to
  // the right edge, or ECH over the changed span, in any of the looks.
  for (bool to_edge : {true, false}) {
    for (Look look : {Look::kDefault, Look::kText, Look::kBar}) {
      Plan p{t, {}, {}};
      enter(p.t, row, first, want, p.out);
      sgr(p.t, look, p.out);
      if (to_edge) {
        p.out += "\x1b[K";
        fill(p.t, row, first, kScreenCols, look);
      } else {
        p.out += csi(last - first + 1, 'X');
        fill(p.t, row, first, last + 1, look);
      }
      write_changes(p.t, row, want, first, kLastCol, p.out);
      keep_best(best, std::move(p));
    }
  }
  t = best->t;
  out += best->out;
}

// Every row brought to the screen wanted, then the cursor parked; rows are taken top down, or
// with the bars first or last (fewer pen changes), whichever is shortest.
void fix_screen(Term& t, const Screen& want, int cur_row, int cur_col, std::string& out) {
  std::vector<int> down;
  for (int r = 0; r < kScreenRows; ++r) down.push_back(r);
  std::vector<int> bars_first{0, kLastRow}, bars_last;
  for (int r = 1; r < kLastRow; ++r) {
    bars_first.push_back(r);
    bars_last.push_back(r);
  }
  bars_last.push_back(0);
  bars_last.push_back(kLastRow);
  std::optional<Plan> best;
  for (const auto* order : {&down, &bars_first, &bars_last}) {
    Plan p{t, {}, {}};
    for (int r : *order) fix_row(p.t, r, want[r], p.out);
    move(p.t, cur_row, cur_col, p.out);
    keep_best(best, std::move(p));
  }
  t = best->t;
  out += best->out;
}

// The pen is no part of what the screen shows, so a change may start with whichever pen suits
// it: the program could have left it so when it finished the change before.
std::vector<Term> free_pen(const Term& t) {
  std::vector<Term> out;
  for (Look look : {Look::kDefault, Look::kText, Look::kBar}) {
    out.push_back(t);
    out.back().pen = look;
  }
  return out;
}

// The terminal takes the plan's end state; `setup` gets the pen change the plan assumed.
void settle(Term& term, std::string& setup, const Plan& p) {
  setup.clear();
  if (p.from_pen && term.pen != p.from_pen) {
    Term t = term;
    sgr(t, *p.from_pen, setup);
  }
  term = p.t;
}

int first_char(const Row& row) {
  for (int c = 0; c < kScreenCols; ++c) {
    if (row[c].ch != ' ') return c;
  }
  return 0;
}

}  // namespace

Ideal::Ideal(Lines lines) : lines_(std::move(lines)) {}

Screen Ideal::target() const {
  Screen s{};
  auto bar = [&](int row, std::string_view text) {
    for (int c = 0; c < kScreenCols; ++c) {
      s[row][c] =
          c < static_cast<int>(text.size()) ? Cell{text[c], Look::kBar} : Cell{' ', Look::kText};
    }
  };
  bar(0, kTitleBar);
  bar(kLastRow, kStatusBar);
  for (int y = 1; y <= kReaderRows; ++y) {
    const std::string& text = line_or_blank(lines_, top_ + y - 1);
    for (int c = 0; c < kScreenCols; ++c) {
      const std::size_t i = static_cast<std::size_t>(c - 3);
      s[y][c] = Cell{c >= 3 && i < text.size() ? text[i] : ' ', Look::kText};
    }
  }
  return s;
}

std::string Ideal::start() {
  const Screen want = target();
  std::optional<Plan> best;
  // A clear in any of the three looks, then every difference.
  for (Look look : {Look::kDefault, Look::kText, Look::kBar}) {
    Plan p{Term{}, {}, {}};
    sgr(p.t, look, p.out);
    p.out += "\x1b[2J";
    for (int r = 0; r < kScreenRows; ++r) fill(p.t, r, 0, kScreenCols, look);
    fix_screen(p.t, want, kLastRow, 0, p.out);
    keep_best(best, std::move(p));
  }
  settle(term_, setup_, *best);
  return best->out;
}

std::string Ideal::keys(const std::vector<Key>& keys) {
  const int from = top_;
  for (Key k : keys) {
    top_ = reader_step(top_, k);
  }
  const Screen want = target();
  const int shift = top_ - from;
  std::optional<Plan> best;
  for (const Term& was : free_pen(term_)) {
    {
      Plan p{was, {}, was.pen};
      fix_screen(p.t, want, kLastRow, 0, p.out);
      keep_best(best, std::move(p));
    }
    // A shift of fewer rows than the text area: move the rows that stay with the terminal's
    // scroll, in a region of rows 2..24 so the bars stay, with the pen in the text colours so
    // the rows brought in come blank in them; then write what is new.
    if (shift == 0 || std::abs(shift) >= kReaderRows) continue;
    Plan base{was, {}, was.pen};
    if (base.t.top != 1 || base.t.bottom != kReaderRows)
      set_region(base.t, 1, kReaderRows, base.out);
    sgr(base.t, Look::kText, base.out);
    auto finish = [&](Plan p) {
      fix_screen(p.t, want, kLastRow, 0, p.out);
      keep_best(best, std::move(p));
    };
    {
      // SU / SD: the cursor stays.
      Plan p = base;
      p.out += csi(std::abs(shift), shift > 0 ? 'S' : 'T');
      scroll(p.t, shift);
      finish(std::move(p));
    }
    // LF at the region's bottom or RI at its top, from the start of the row or from where its
    // first character goes.
    const int edge = shift > 0 ? kReaderRows : 1;
    for (int col : {0, first_char(want[edge])}) {
      Plan p = base;
      move(p.t, edge, col, p.out);
      p.out += repeat(shift > 0 ? "\n" : "\x1bM", std::abs(shift));
      scroll(p.t, shift);
      finish(std::move(p));
    }
  }
  settle(term_, setup_, *best);
  return best->out;
}

std::string Ideal::quit() {
  std::optional<Plan> best;
  for (const Term& was : free_pen(term_)) {
    for (bool region_first : {true, false}) {
      Plan p{was, {}, was.pen};
      const bool region_set = p.t.top != 0 || p.t.bottom != kLastRow;
      if (region_first && region_set) set_region(p.t, 0, kLastRow, p.out);
      sgr(p.t, Look::kText, p.out);
      p.out += "\x1b[2J";
      for (int r = 0; r < kScreenRows; ++r) fill(p.t, r, 0, kScreenCols, Look::kText);
      if (!region_first && region_set) set_region(p.t, 0, kLastRow, p.out);
      move(p.t, 0, 0, p.out);
      sgr(p.t, Look::kDefault, p.out);
      keep_best(best, std::move(p));
    }
  }
  settle(term_, setup_, *best);
  return best->out;
}

}  // namespace bench
