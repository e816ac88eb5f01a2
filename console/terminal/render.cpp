#include "console/terminal/render.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace con {
namespace {

// Long mixed runs of line moves (a paste) are cheaper as one difference than as their history.
constexpr std::size_t kLineMovesRepeated = 16;

// A jump of a typical length, for estimates: to the middle of the screen, or eight columns on;
// with no cursor addressing at all, what the ANSI sequence to the middle costs.
constexpr int kMidRow = kRows / 2, kMidCol = kCols / 2, kTypicalSkip = 8;
constexpr std::size_t kAnsiMidScreenMove = sizeof("\x1b[13;41H") - 1;

// A cell the terminal is not known to show: it matches no model cell (model text holds no NUL).
constexpr Cell kUnknown{'\0', {}};

// Only printable ASCII reaches the terminal, so nothing in the model can ever act as a control.
char printable(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return u >= 32 && u < 127 ? ch : '?';
}

}  // namespace

Renderer::Renderer(Caps caps, int lines, int cols)
    : seq_(std::move(caps), lines), lines_(lines), cols_(cols) {
  // A terminal is assumed to start with its scroll region at the whole screen, as every
  // program leaves it; after a resize or a suspend the region is set again before use.
  h_.record_region(0, lines_ - 1);
  hop_ = has(Cap::cup) ? param(Cap::cup, kMidRow, kMidCol).size() : kAnsiMidScreenMove;
  if (has(Cap::hpa)) hop_ = std::min(hop_, param(Cap::hpa, kMidCol).size());
  if (has(Cap::cuf)) hop_ = std::min(hop_, param(Cap::cuf, kTypicalSkip).size());
  // No move forward along a row is shorter than the shortest of these.
  min_step_ = has(Cap::cup) ? param(Cap::cup, 0, 0).size() : hop_;
  if (has(Cap::hpa)) min_step_ = std::min(min_step_, param(Cap::hpa, 0).size());
  if (has(Cap::cuf)) min_step_ = std::min(min_step_, param(Cap::cuf, 1).size());
  if (has(Cap::cuf1)) min_step_ = std::min(min_step_, raw(Cap::cuf1).size());
}

void Renderer::resize(int lines, int cols) {
  lines_ = lines;
  cols_ = cols;
  seq_.resize(lines);
  invalidate();
}

void Renderer::invalidate() {
  known_ = false;
  seen_.fill(0);
  shown_message_.clear();
  moves_.clear();
  moves_overflow_ = false;
  h_ = Head{};
}

void Renderer::note_lines(bool insert, int row, int count, const Rect& win, Attr blank) {
  if (!known_ || moves_overflow_) return;
  // A terminal's line operations move whole rows; a narrowed window is left to the difference.
  if (win.left != 1 || win.right != kCols) {
    moves_overflow_ = true;
    return;
  }
  Move m{insert, row - 1, win.bottom - 1, count, blank};
  if (!moves_.empty()) {
    Move& last = moves_.back();
    if (last.insert == m.insert && last.row == m.row && last.bottom == m.bottom &&
        last.blank == blank) {
      last.count = std::min(last.count + count, kRows);
      return;
    }
  }
  if (moves_.size() >= kLineMovesRepeated) {
    moves_overflow_ = true;
    moves_.clear();
    return;
  }
  moves_.push_back(m);
}

// ---- what erasing gives -----------------------------------------------------------------

bool Renderer::erasable(Attr a) const {
  if (erases_to(a)) return true;
  // Erasing to the end of the line fills to the terminal's right edge, which must stay blank
  // past column 80.
  return erase_fills() && cols_ == kCols;
}

// Clearing the whole terminal gives exactly the 80x25 screen in `a`, and paints nothing past it.
bool Renderer::clears_to(Attr a) const {
  return erases_to(a) || (erase_fills() && cols_ == kCols && lines_ == kRows);
}

Cell Renderer::fill_cell() const {
  Attr a = kTerminalColours;
  if (erase_fills() && h_.pen_known) a.bg = h_.pen.bg;
  return Cell{' ', a};
}

// The pen as it is shows the cell right: its own look, or a blank on the pen's background.
bool Renderer::rewritable(const Head& h, const Cell& c) const {
  return h.pen_known && (c.attr == h.pen || (c.ch == ' ' && c.attr.bg == h.pen.bg));
}

// Without insert-character nothing but writing it puts a character in a cell that wraps at once.
bool Renderer::stuck(int r, int x) const {
  return wraps_at_once(r, x) && !has(Cap::ich1) && !has(Cap::ich);
}

void Renderer::clear_all(Attr a, std::string& out) {
  seq_.set_pen(h_, a, out);
  out += raw(Cap::clear);
  for (Row& r : front_) r.fill(fill_cell());
  seen_.fill(0);
  h_.row = h_.col = 0;
}

// ---- cells ------------------------------------------------------------------------------

void Renderer::put_cell(int r, int x, const Row& want, std::string& out) {
  if (wraps_at_once(r, x)) {
    put_corner(r, x, want, out);
    return;
  }
  if (!h_.at(r, x)) seq_.move_to(h_, r, x, out);
  emit_cell(want[x], out);
}

// The one place a character goes out, so the mirror and the head never fall behind the bytes.
void Renderer::emit_cell(const Cell& c, std::string& out) {
  if (!rewritable(h_, c)) seq_.set_pen(h_, c.attr, out);
  out += printable(c.ch);
  front_[h_.row][h_.col] = Cell{c.ch, h_.pen};
  if (h_.col + 1 >= cols_) {
    h_.forget_cursor();  // at the right margin: wrapped, or waiting to wrap
  } else {
    ++h_.col;
  }
}

void Renderer::insert_blank(std::string& out) {
  out += has(Cap::ich1) ? raw(Cap::ich1) : param(Cap::ich, 1);
  Row& row = front_[h_.row];
  std::move_backward(row.begin() + h_.col, row.end() - 1, row.end());
  row[h_.col] = fill_cell();
}

// The last cell of a terminal that wraps at once goes in by way of the cell before it:
// written there, pushed right by an inserted blank, and the cell before written again.
void Renderer::put_corner(int r, int x, const Row& want, std::string& out) {
  if (stuck(r, x)) {
    front_[r][x] = kUnknown;  // never believed written, so never believed right
    return;
  }
  const Cell& c = want[x];
  const Cell& left = want[x - 1];
  // Some terminals (libvterm among them) ignore insert-character outside the scroll region.
  if (h_.bottom != r && has(Cap::csr)) seq_.set_region(h_, 0, lines_ - 1, out);
  seq_.move_to(h_, r, x - 1, out);
  emit_cell(c, out);
  seq_.move_to(h_, r, x - 1, out);
  insert_blank(out);
  emit_cell(left, out);
}

Renderer::Reach Renderer::choose_reach(const Head& h, int r, int x, const Row& want) const {
  if (h.at(r, x)) return {0, -1};  // there already: the usual case in a run
  auto rewrites = [&](const Head& from, int c0) {
    for (int c = c0; c < x; ++c) {
      if (!rewritable(from, want[c])) return false;
    }
    return true;
  };
  // A gap between words: rewriting it costs no more than any move could.
  if (h.row == r && h.col >= 0 && h.col < x && static_cast<std::size_t>(x - h.col) <= min_step_ &&
      rewrites(h, h.col)) {
    return {static_cast<std::size_t>(x - h.col), h.col};
  }
  Reach best{seq_.move_cost(h, r, x), -1};
  if (h.row == r && h.col >= 0 && h.col < x) {
    const auto n = static_cast<std::size_t>(x - h.col);
    if (n <= best.cost && rewrites(h, h.col)) best = {n, h.col};
  } else if (x > 0 && x <= kShortestWithParameter) {
    Head u = h;
    std::string via;
    seq_.move_to(u, r, 0, via);
    const std::size_t cost = via.size() + static_cast<std::size_t>(x);
    if (cost < best.cost && rewrites(u, 0)) best = {cost, 0};
  }
  return best;
}

void Renderer::reach(int r, int x, const Row& want, const Reach& w, std::string& out) {
  if (w.from < 0) {
    seq_.move_to(h_, r, x, out);
    return;
  }
  seq_.move_to(h_, r, w.from, out);
  for (int c = w.from; c < x; ++c) emit_cell(want[c], out);
}

// ---- rows -------------------------------------------------------------------------------

// Whether a row is cheaper erased from its first difference before it is written: counted
// as the walk below sends it, one byte a cell that differs, the shorter of a rewrite and a
// jump for each stretch of right cells between, and an erase where the row's blank end is.
bool Renderer::erase_first_pays(const Row& have, const Row& want, int first, int tail,
                                Attr end) const {
  const std::size_t el = raw(Cap::el).size();
  const Cell blank{' ', end};
  // A row that already looks erased (one a line move brought in) gains nothing from an erase.
  if (std::all_of(have.begin() + first, have.end(),
                  [&](const Cell& c) { return same_look(c, blank); })) {
    return false;
  }
  auto cost = [&](bool erased) {
    std::size_t bytes = erased ? el : 0, gap = 0;
    for (int x = first; x < kCols; ++x) {
      if (same_look(erased ? blank : have[x], want[x])) {
        ++gap;
        continue;
      }
      bytes += std::min(gap, hop_);
      gap = 0;
      if (x >= tail) {  // only when not erased: the rest is erased or written as blanks
        int last = kCols - 1;
        while (same_look(have[last], want[last])) --last;
        return bytes + std::min(el, static_cast<std::size_t>(last - x + 1));
      }
      ++bytes;
    }
    return bytes;
  };
  return cost(true) < cost(false);
}

// Brings row r of the terminal to the model's row by these rules, left to right:
// - a row is erased from its first difference first when that saves writing blanks;
// - from where the rest of the row is blank, it is erased to the end, unless writing the few
//   blanks is shorter;
// - a run of four or more blanks in one look is erased in place (ech) when that is shorter;
// - every other cell that differs is written, reached by a move or by rewriting the right
//   cells on the way, whichever is shorter.
void Renderer::send_row(int r, const Row& want, std::string& out) {
  const Row& have = front_[r];
  auto differs = [&](int x) { return !same_look(have[x], want[x]); };
  int first = 0;
  while (first < kCols && !differs(first)) ++first;
  if (first == kCols) return;
  int last = kCols - 1;
  while (!differs(last)) --last;

  const Attr end = want[kCols - 1].attr;
  int tail = kCols;
  while (tail > 0 && want[tail - 1].ch == ' ' && want[tail - 1].attr.bg == end.bg) --tail;
  const RowSend row{r, want, tail, end, has(Cap::el) && erasable(end)};

  if (row.can_erase && first < tail && erase_first_pays(have, want, first, tail, end)) {
    seq_.move_to(h_, r, first, out);
    seq_.set_pen(h_, end, out);
    out += raw(Cap::el);
    std::fill(front_[r].begin() + first, front_[r].end(), fill_cell());
    last = kCols - 1;
    while (last >= first && !differs(last)) --last;
  }
  send_cells(row, first, last, out);
}

void Renderer::send_cells(const RowSend& row, int first, int last, std::string& out) {
  const int r = row.r;
  const Row& want = row.want;
  auto differs = [&](int x) { return !same_look(front_[r][x], want[x]); };
  for (int x = first; x <= last; ++x) {
    if (!differs(x) || stuck(r, x)) continue;
    // Text where the cursor already is, in the pen it already has: what every rule below would
    // send is the characters themselves, so a word goes out without weighing each letter.
    while (x <= last && x < row.tail && x + 1 < cols_ && h_.at(r, x) && want[x].ch != ' ' &&
           differs(x) && rewritable(h_, want[x])) {
      emit_cell(want[x], out);
      ++x;
    }
    if (x > last) break;
    if (!differs(x) || stuck(r, x)) continue;
    const Reach how = choose_reach(h_, r, x, want);
    if (row.can_erase && x >= row.tail) {
      erase_or_write({.row = row,
                      .x = x,
                      .how = how,
                      .pen = row.end,
                      .seq = raw(Cap::el),
                      .erased = kCols,
                      .written = last + 1,
                      .ties = Ties::to_erase},
                     out);
      return;
    }
    if (const int e = erasable_run_end(want, x); e - x >= kShortestWithParameter) {
      erase_or_write({.row = row,
                      .x = x,
                      .how = how,
                      .pen = want[x].attr,
                      .seq = param(Cap::ech, e - x),
                      .erased = e,
                      .written = e,
                      .ties = Ties::to_write,
                      .then = e <= last ? std::optional<int>(e) : std::nullopt},
                     out);
      x = e - 1;
      continue;
    }
    reach(r, x, want, how, out);
    put_cell(r, x, want, out);
  }
}

void Renderer::erase_or_write(const EraseOrWrite& e, std::string& out) {
  const int r = e.row.r;
  const Cell& c = e.row.want[e.x];
  Trial t = trial();
  seq_.move_to(t.head, r, e.x, t.bytes);
  seq_.set_pen(t.head, e.pen, t.bytes);
  t.bytes += e.seq;
  const std::size_t after = e.then ? seq_.move_cost(t.head, r, *e.then) : 0;
  const std::size_t erase = t.bytes.size() + after;
  const std::size_t pen = rewritable(h_, c) ? 0 : seq_.pen_cost(h_, c.attr);
  const std::size_t write = e.how.cost + pen + static_cast<std::size_t>(e.written - e.x);
  if (erase < write || (e.ties == Ties::to_erase && erase == write)) {
    adopt(t, out);
    std::fill(front_[r].begin() + e.x, front_[r].begin() + e.erased, fill_cell());
    return;
  }
  reach(r, e.x, e.row.want, e.how, out);
  for (int x = e.x; x < e.written; ++x) put_cell(r, x, e.row.want, out);
}

// ---- line moves -------------------------------------------------------------------------

// Repeats one model line move by whichever of the terminal's ways costs fewest bytes, and
// moves the mirror's rows with it.
void Renderer::send_move(const Move& m, const Screen& model, bool last, std::string& out) {
  // The rows brought in take the pen's background on terminals that erase with it (and on
  // many that do without saying so), so the pen is set first: to the model's blank where
  // that comes out right at once, else to the default colours.
  seq_.set_pen(h_, erasable(m.blank) ? m.blank : kTerminalColours, out);
  const Cell blank = fill_cell();
  std::optional<Trial> way = plan_move(m, model, last, blank);
  if (!way) return;  // no way at all: the difference rewrites the rows
  adopt(*way, out);
  move_front(m, blank);
}

// The ways are the region set to the window's rows and scrolled (indn/rin), indexed at its edge
// (ind/ri, at the cursor's column or where the new row is to be written), or lines inserted or
// deleted (il/dl). After the frame's last move the row brought in is written next, so each way
// is charged for reaching its first cell too.
std::optional<Renderer::Trial> Renderer::plan_move(const Move& m, const Screen& model, bool last,
                                                   Cell blank) const {
  const int edge = m.insert ? m.row : m.bottom;
  const Row& want = model.row(edge + 1);
  std::optional<int> start;
  for (int x = 0; last && x < kCols && !start; ++x) {
    if (!same_look(blank, want[x]) && !stuck(edge, x)) start = x;
  }
  std::optional<Trial> best;
  std::size_t best_cost = 0;
  auto consider = [&](std::optional<Trial>&& t) {
    if (!t) return;
    const std::size_t cost =
        t->bytes.size() + (start ? choose_reach(t->head, edge, *start, want).cost : 0);
    if (!best || cost < best_cost) {
      best = std::move(t);
      best_cost = cost;
    }
  };
  consider(scroll_way(m));
  consider(index_way(m, std::nullopt));
  if (start) consider(index_way(m, start));
  consider(insert_delete_way(m));
  return best;
}

std::optional<Renderer::Trial> Renderer::scroll_way(const Move& m) const {
  const Cap scroll = m.insert ? Cap::rin : Cap::indn;
  if (!has(scroll)) return std::nullopt;
  Trial t = trial();
  seq_.set_region(t.head, m.row, m.bottom, t.bytes);
  t.bytes += param(scroll, m.steps());
  return t;
}

std::optional<Renderer::Trial> Renderer::index_way(const Move& m, std::optional<int> col) const {
  const Cap index = m.insert ? Cap::ri : Cap::ind;
  if (!has(index)) return std::nullopt;
  Trial t = trial();
  seq_.set_region(t.head, m.row, m.bottom, t.bytes);
  seq_.move_to(t.head, m.insert ? m.row : m.bottom, col ? *col : std::max(t.head.col, 0), t.bytes);
  t.bytes += seq_.repeated(index, m.steps());
  return t;
}

std::optional<Renderer::Trial> Renderer::insert_delete_way(const Move& m) const {
  const Cap multi = m.insert ? Cap::il : Cap::dl, single = m.insert ? Cap::il1 : Cap::dl1;
  if (!has(multi) && !has(single)) return std::nullopt;
  const int k = m.steps();
  Trial t = trial();
  // Any region that holds the row and ends at the window's bottom will do.
  if (!(t.head.top >= 0 && t.head.top <= m.row && t.head.bottom == m.bottom)) {
    seq_.set_region(t.head, m.row, m.bottom, t.bytes);
  }
  seq_.move_to(t.head, m.row, 0, t.bytes);
  t.bytes += has(multi) && (!has(single) || k > 1) ? param(multi, k) : seq_.repeated(single, k);
  t.head.forget_cursor();  // some terminals home the column on il/dl
  return t;
}

void Renderer::move_front(const Move& m, Cell blank) {
  for (int i = 0; i < m.steps(); ++i) {
    if (m.insert) {
      std::move_backward(front_.begin() + m.row, front_.begin() + m.bottom,
                         front_.begin() + m.bottom + 1);
      std::move_backward(seen_.begin() + m.row, seen_.begin() + m.bottom,
                         seen_.begin() + m.bottom + 1);
      front_[m.row].fill(blank);
      seen_[m.row] = 0;
    } else {
      std::move(front_.begin() + m.row + 1, front_.begin() + m.bottom + 1, front_.begin() + m.row);
      std::move(seen_.begin() + m.row + 1, seen_.begin() + m.bottom + 1, seen_.begin() + m.row);
      front_[m.bottom].fill(blank);
      seen_[m.bottom] = 0;
    }
  }
}

// ---- frames -----------------------------------------------------------------------------

void Renderer::diff(const Screen& model, std::string& out) {
  // Only the rows whose stamp differs from the one last brought out can differ: the others
  // were right and either stayed or moved with a line move repeated here.
  int changed[kRows];
  int n = 0;
  for (int r = 0; r < kRows; ++r) {
    if (model.row_stamp(r + 1) != seen_[r]) changed[n++] = r;
  }
  // Rows whose first change is in another look than the model's current one go first, so
  // the pen ends in the colours the model's next blanks come in (erases and scrolls then
  // need no change of pen).
  bool later[kRows] = {};
  for (int i = 0; i < n; ++i) {
    const int r = changed[i];
    const Row& want = model.row(r + 1);
    int x = 0;
    while (x < kCols && same_look(front_[r][x], want[x])) ++x;
    later[r] = x < kCols && want[x].attr == model.attr();
  }
  for (bool pass : {false, true}) {
    for (int i = 0; i < n; ++i) {
      const int r = changed[i];
      if (later[r] != pass) continue;
      const Row& want = model.row(r + 1);
      send_row(r, want, out);
      // A cell the terminal cannot be given (a corner that would scroll) keeps the row open.
      const bool right = std::equal(want.begin(), want.end(), front_[r].begin(),
                                    [&](const Cell& w, const Cell& f) { return same_look(f, w); });
      seen_[r] = right ? model.row_stamp(r + 1) : 0;
    }
  }
  seq_.move_to(h_, model.cursor_row() - 1, model.cursor_col() - 1, out);
}

void Renderer::message(const std::vector<std::string>& rows, std::string& out) {
  if (shown_message_ == rows && !rows.empty()) return;
  seq_.set_pen(h_, kTerminalColours, out);
  out += raw(Cap::clear);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += param(Cap::cup, static_cast<int>(r), 0);
    for (char ch : rows[r]) out += printable(ch);
  }
  shown_message_ = rows;
  known_ = false;
  h_.forget_cursor();
  moves_.clear();
  bells_ = 0;
}

void Renderer::frame(const Screen& model, std::string& out) {
  shown_message_.clear();
  out.reserve(out.size() + 2 * kRows * kCols);  // a whole screen, grown once
  if (bells_ > 0 && has(Cap::bel)) out += raw(Cap::bel);
  bells_ = 0;

  // A screen that is all one blank (the closing clear) is one erase of the whole terminal.
  const Cell corner = model.at(1, 1);
  bool one_blank = corner.ch == ' ' && clears_to(corner.attr);
  for (int r = 0; r < kRows && one_blank; ++r) {
    const Row& want = model.row(r + 1);
    one_blank = std::all_of(want.begin(), want.end(), [&](const Cell& c) { return c == corner; });
  }
  bool shown = one_blank;
  for (int r = 0; r < kRows && shown; ++r) {
    shown = std::all_of(front_[r].begin(), front_[r].end(),
                        [&](const Cell& c) { return same_look(c, corner); });
  }
  if (!known_) {
    // Start from a cleared terminal, with the region back at the whole screen.
    if (h_.top < 0 && has(Cap::csr)) seq_.set_region(h_, 0, lines_ - 1, out);
    h_.record_region(0, lines_ - 1);
    clear_all(clears_to(kNormalAttr) ? kNormalAttr : kTerminalColours, out);
    known_ = true;
  } else if (one_blank && !shown) {
    clear_all(corner.attr, out);
  } else if (!moves_overflow_ && has(Cap::csr)) {
    for (std::size_t i = 0; i < moves_.size(); ++i) {
      send_move(moves_[i], model, i + 1 == moves_.size(), out);
    }
  }
  moves_.clear();
  moves_overflow_ = false;
  diff(model, out);
}

void Renderer::clear_small(Attr a, std::string& out) {
  seq_.set_pen(h_, a, out);
  out += raw(Cap::clear);
  if (a.bg >= 0 && !seq_.caps().bce) {
    // Erasing gives the terminal's own background here, so the blanks are written: over the
    // part of the 80x25 block the terminal has, never more, however large the window is. On a
    // terminal that wraps at once the very last cell would scroll, and stays as erased.
    const int rows = std::min(lines_, kRows), width = std::min(cols_, kCols);
    const bool last_scrolls = wraps_at_once(rows - 1, width - 1);
    for (int r = 0; r < rows; ++r) {
      if (r > 0) out += param(Cap::cup, r, 0);
      out.append(static_cast<std::size_t>(width - (last_scrolls && r == rows - 1 ? 1 : 0)), ' ');
    }
    out += param(Cap::cup, 0, 0);
  }
  shown_message_.clear();
  h_.row = h_.col = 0;
}

void Renderer::whole_region(std::string& out) {
  if (fits() && has(Cap::csr) && !(h_.top == 0 && h_.bottom == lines_ - 1)) {
    seq_.set_region(h_, 0, lines_ - 1, out);
  }
}

void Renderer::restore(const Screen& model, std::string& out) {
  const std::size_t before = out.size();
  whole_region(out);
  // A region change leaves the cursor where the terminal likes.
  if (out.size() != before) seq_.move_to(h_, model.cursor_row() - 1, model.cursor_col() - 1, out);
  if (!h_.pen_is(kTerminalColours)) {
    out += raw(Cap::sgr0);
    h_.record_pen(kTerminalColours);
  }
}

std::string Renderer::reset_sequence() const {
  return (has(Cap::csr) ? param(Cap::csr, 0, lines_ - 1) : std::string()) + raw(Cap::sgr0);
}

std::string Renderer::below_sequence(int message_rows) const {
  // The line the cursor waits on: the status bar's, or the message's last.
  const int last = fits() ? kRows - 1 : std::max(message_rows, 1) - 1;
  return param(Cap::cup, last, 0) + "\n";
}

void Renderer::reset(std::string& out) {
  out += reset_sequence();
  h_ = Head{};
  h_.record_region(0, lines_ - 1);
  h_.record_pen(kTerminalColours);
}

void Renderer::leave_below(std::string& out) {
  whole_region(out);
  out += raw(Cap::sgr0);
  h_.record_pen(kTerminalColours);
  if (fits()) {
    // The prompt goes on the line after the status bar; on a 25-line terminal the linefeed
    // scrolls the frame up one line to make room.
    out += param(Cap::cup, kRows - 1, 0);
  } else if (has(Cap::cr)) {
    out += raw(Cap::cr);
  }
  out += "\n";
  invalidate();
}

}  // namespace con
