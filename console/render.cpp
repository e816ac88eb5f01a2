#include "console/render.h"

#include <term.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

// term.h defines every capability name as a macro; the mirror names them itself.
#undef lines
#undef columns
#undef clear_screen

namespace con {
namespace {

// PC colour numbers run blue-green-cyan-red where the terminal's run red-green-yellow-blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string cap_str(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  // Padding ($<5>) is for hardware terminals on slow lines; every terminal this runs on today
  // is an emulator, so the delays are dropped rather than sent as NULs.
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string expand(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? std::string(s) : std::string();
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The shortest non-empty string, or empty when all are.
void keep_shorter(std::string& best, bool& have, std::string cand) {
  if (!have || cand.size() < best.size()) {
    best = std::move(cand);
    have = true;
  }
}

}  // namespace

Caps Caps::from_terminfo() {
  Caps c;
  c.colors = tigetnum("colors");
  c.bce = tigetflag("bce") > 0;
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  c.clear = cap_str("clear");
  c.el = cap_str("el");
  c.ech = cap_str("ech");
  c.cup = cap_str("cup");
  c.csr = cap_str("csr");
  c.ind = cap_str("ind");
  c.ri = cap_str("ri");
  c.indn = cap_str("indn");
  c.rin = cap_str("rin");
  c.il = cap_str("il");
  c.il1 = cap_str("il1");
  c.dl = cap_str("dl");
  c.dl1 = cap_str("dl1");
  c.hpa = cap_str("hpa");
  c.vpa = cap_str("vpa");
  c.cuf = cap_str("cuf");
  c.cub = cap_str("cub");
  c.cuu = cap_str("cuu");
  c.cud = cap_str("cud");
  c.cuf1 = cap_str("cuf1");
  c.cub1 = cap_str("cub1");
  c.cuu1 = cap_str("cuu1");
  c.cud1 = cap_str("cud1");
  c.cr = cap_str("cr");
  c.sgr0 = cap_str("sgr0");
  c.op = cap_str("op");
  c.setaf = cap_str("setaf");
  c.setab = cap_str("setab");
  c.rev = cap_str("rev");
  c.blink = cap_str("blink");
  c.bold = cap_str("bold");
  c.bel = cap_str("bel");
  return c;
}

Renderer::Renderer(Caps caps, int lines, int cols)
    : caps_(std::move(caps)), lines_(lines), cols_(cols) {
  // A terminal is assumed to start with its scroll region at the whole screen, as every
  // program leaves it; after a resize or a suspend the region is set again before use.
  view_.h.top = 0;
  view_.h.bottom = lines_ - 1;
}

void Renderer::resize(int lines, int cols) {
  lines_ = lines;
  cols_ = cols;
  invalidate();
}

void Renderer::invalidate() {
  known_ = false;
  shown_small_ = false;
  moves_.clear();
  moves_overflow_ = false;
  view_.h = Head{};
}

void Renderer::note_lines(bool insert, int row, int count, const Rect& win, Attr blank) {
  if (!known_ || moves_overflow_) return;
  // A terminal's line operations move whole rows; a narrowed window is left to the diff.
  if (win.left != 1 || win.right != kCols) {
    moves_overflow_ = true;
    return;
  }
  Move m{insert, row - 1, win.bottom - 1, count, blank};
  if (!moves_.empty()) {
    Move& last = moves_.back();
    if (last.insert == m.insert && last.row == m.row && last.bottom == m.bottom &&
        last.blank == blank) {
      last.count += count;
      return;
    }
  }
  // Long mixed runs (a paste) are cheaper as one difference than as their history.
  if (moves_.size() >= 16) {
    moves_overflow_ = true;
    moves_.clear();
    return;
  }
  moves_.push_back(m);
}

// ---- emitters ---------------------------------------------------------------------------

void Renderer::put(std::string& out, const std::string& cap) const {
  out += cap;
}
void Renderer::put1(std::string& out, const std::string& cap, int a) const {
  out += param(cap, a);
}
void Renderer::put2(std::string& out, const std::string& cap, int a, int b) const {
  out += param(cap, a, b);
}

// Expanding a parameterised capability is the costliest step of planning, and plans ask for
// the same few moves again and again, so expansions are kept in a small direct-mapped table
// (fixed in size: a clash only means expanding again). `cap` is one of caps_'s own strings,
// named by its place in caps_.
std::string Renderer::param(const std::string& cap, int a, int b) const {
  const auto slot = static_cast<std::uint64_t>(reinterpret_cast<const char*>(&cap) -
                                               reinterpret_cast<const char*>(&caps_));
  const std::uint64_t key = (slot << 40 | (static_cast<std::uint64_t>(a) & 0xFFFFF) << 20 |
                             (static_cast<std::uint64_t>(b) & 0xFFFFF)) +
                            1;
  Expansion& e = params_[(key * 0x9E3779B97F4A7C15ull) >> 55];  // 512 entries
  if (e.key != key) {
    const std::string s = expand(cap, a, b);
    if (s.size() > sizeof e.text) return s;
    e.key = key;
    e.len = static_cast<unsigned char>(s.size());
    std::memcpy(e.text, s.data(), s.size());
  }
  return std::string(e.text, e.len);
}

bool Renderer::same_look(const Cell& a, const Cell& b) const {
  if (a == b) return true;
  if (a.ch != b.ch) return false;
  if (caps_.colors < 8 || caps_.setab.empty()) {
    auto rev = [](Attr x) { return x.bg > 0; };
    if (a.ch == ' ') return rev(a.attr) == rev(b.attr);
    return rev(a.attr) == rev(b.attr) && a.attr.blink == b.attr.blink;
  }
  // A blank shows only its background.
  if (a.ch == ' ') return a.attr.bg == b.attr.bg;
  return a.attr == b.attr;
}

void Renderer::set_pen(Head& v, Attr a, std::string& out) const {
  if (v.pen_known && v.pen == a) return;
  const bool mono = caps_.colors < 8 || caps_.setaf.empty() || caps_.setab.empty();
  if (mono) {
    // Without colours the light bars stand out in reverse video; blink stays blink.
    const bool want_rev = a.bg > 0;
    const bool have_rev = v.pen_known && v.pen.bg > 0;
    const bool have_blink = v.pen_known && v.pen.blink;
    if (!v.pen_known || (have_rev && !want_rev) || (have_blink && !a.blink)) {
      put(out, caps_.sgr0);
      if (want_rev) put(out, caps_.rev);
      if (a.blink) put(out, caps_.blink);
    } else {
      if (want_rev && !have_rev) put(out, caps_.rev);
      if (a.blink && !have_blink) put(out, caps_.blink);
    }
    v.pen = a;
    v.pen_known = true;
    return;
  }
  const bool bright_by_bold = caps_.colors < 16;
  auto needs_bold = [&](Attr x) { return bright_by_bold && x.fg >= 8; };
  if (a == kNormalAttr) {
    std::string seq = caps_.sgr0;
    const bool op_ok = v.pen_known && !v.pen.blink && !needs_bold(v.pen) && !caps_.op.empty();
    if (op_ok && caps_.op.size() < seq.size()) seq = caps_.op;
    out += seq;
    v.pen = a;
    v.pen_known = true;
    return;
  }
  Attr from = v.pen;
  bool reset = !v.pen_known || (from.blink && !a.blink) || (needs_bold(from) && !needs_bold(a));
  std::string seq;
  if (!reset && ((a.fg < 0 && from.fg >= 0) || (a.bg < 0 && from.bg >= 0))) {
    // Back to a default colour: orig_pair resets both colours and keeps blink and bold.
    if (!caps_.op.empty()) {
      seq += caps_.op;
      from.fg = from.bg = -1;
    } else {
      reset = true;
    }
  }
  if (reset) {
    seq = caps_.sgr0;
    from = kNormalAttr;
  }
  if (a.fg >= 0 && (a.fg != from.fg || needs_bold(a) != needs_bold(from))) {
    const int ansi = kPcToAnsi[a.fg & 7] + ((a.fg >= 8 && !bright_by_bold) ? 8 : 0);
    seq += param(caps_.setaf, ansi);
    if (needs_bold(a) && !needs_bold(from)) seq += caps_.bold;
  }
  if (a.bg >= 0 && a.bg != from.bg) seq += param(caps_.setab, kPcToAnsi[a.bg & 7]);
  if (a.blink && !from.blink) seq += caps_.blink;
  out += seq;
  v.pen = a;
  v.pen_known = true;
}

// A relative vertical move that keeps the column, or nothing when none is safe. A linefeed
// scrolls at the region's bottom, and xterm stops cursor-down at the bottom margin when the
// cursor starts at or above it (cursor-up likewise at the top margin), so relative moves are
// used only where the region is known and the move does not cross a margin.
std::optional<std::string> Renderer::vertical(const Head& v, int to) const {
  const int from = v.row;
  if (from == to) return std::string();
  std::string best;
  bool have = false;
  if (!caps_.vpa.empty()) keep_shorter(best, have, param(caps_.vpa, to));
  if (v.top >= 0) {
    const int hi = from <= v.bottom ? v.bottom : lines_ - 1;
    const int lo = from >= v.top ? v.top : 0;
    if (to > from && to <= hi) {
      const int n = to - from;
      if (!caps_.cud.empty()) keep_shorter(best, have, param(caps_.cud, n));
      if (!caps_.cud1.empty() && n <= 4) keep_shorter(best, have, repeat(caps_.cud1, n));
    }
    if (to < from && to >= lo) {
      const int n = from - to;
      if (!caps_.cuu.empty()) keep_shorter(best, have, param(caps_.cuu, n));
      if (!caps_.cuu1.empty() && n <= 4) keep_shorter(best, have, repeat(caps_.cuu1, n));
    }
  }
  if (!have) return std::nullopt;
  return best;
}

std::optional<std::string> Renderer::horizontal(const Head& v, int to) const {
  const int from = v.col;
  if (from == to) return std::string();
  std::string best;
  bool have = false;
  if (to == 0 && !caps_.cr.empty()) keep_shorter(best, have, caps_.cr);
  if (!caps_.hpa.empty()) keep_shorter(best, have, param(caps_.hpa, to));
  if (to < from) {
    const int n = from - to;
    if (!caps_.cub.empty()) keep_shorter(best, have, param(caps_.cub, n));
    if (!caps_.cub1.empty() && n <= 4) keep_shorter(best, have, repeat(caps_.cub1, n));
  } else {
    const int n = to - from;
    if (!caps_.cuf.empty()) keep_shorter(best, have, param(caps_.cuf, n));
    if (!caps_.cuf1.empty() && n <= 2) keep_shorter(best, have, repeat(caps_.cuf1, n));
  }
  if (!caps_.cr.empty() && to > 0 && !caps_.cuf.empty()) {
    keep_shorter(best, have, caps_.cr + param(caps_.cuf, to));
  }
  if (!have) return std::nullopt;
  return best;
}

void Renderer::move_to(Head& v, int row, int col, std::string& out) const {
  if (v.row == row && v.col == col) return;
  std::string best = param(caps_.cup, row, col);
  if (v.row >= 0 && v.col >= 0) {
    const auto vert = vertical(v, row);
    const auto horz = horizontal(v, col);
    if (vert && horz && vert->size() + horz->size() < best.size()) best = *vert + *horz;
    // Back to column 0 first, then down or up.
    if (col == 0 && vert && !caps_.cr.empty() && caps_.cr.size() + vert->size() < best.size()) {
      best = caps_.cr + *vert;
    }
  }
  out += best;
  v.row = row;
  v.col = col;
}

std::size_t Renderer::move_cost(const Head& v, int row, int col) const {
  Head t = v;
  std::string s;
  move_to(t, row, col, s);
  return s.size();
}

void Renderer::set_region(Head& v, int top, int bottom, std::string& out) const {
  if (v.top == top && v.bottom == bottom) return;
  put2(out, caps_.csr, top, bottom);
  v.top = top;
  v.bottom = bottom;
  v.row = v.col = -1;  // the cursor's place after a region change is the terminal's affair
}

// Sends one model cell: printable ASCII as itself, any other byte as '?', so nothing in the
// model can ever reach the terminal as a control.
void Renderer::put_cell(Head& v, int row, int col, const Cell& c, std::string& out) const {
  if (row == lines_ - 1 && col == cols_ - 1 && caps_.am && !caps_.xenl) return;  // would scroll
  move_to(v, row, col, out);
  set_pen(v, c.attr, out);
  const unsigned char ch = static_cast<unsigned char>(c.ch);
  out += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '?';
  if (col + 1 >= cols_) {
    v.row = v.col = -1;  // at the right margin: wrapped, or waiting to wrap
  } else {
    v.col = col + 1;
  }
}

bool Renderer::erasable(Attr a) const {
  if (a.bg < 0) return true;
  // Erasing to the end of the line fills to the terminal's right edge, which must stay blank
  // past column 80.
  return caps_.bce && cols_ == kCols;
}

Attr Renderer::fill_attr(const Head& v) const {
  Attr a = kNormalAttr;
  if (caps_.bce && v.pen_known) a.bg = v.pen.bg;
  return a;
}

void Renderer::clear_all(View& v, Attr a, std::string& out) const {
  set_pen(v.h, a, out);
  put(out, caps_.clear);
  const Attr fill = fill_attr(v.h);
  for (auto& r : v.cells) r.fill(Cell{' ', fill});
  v.h.row = v.h.col = 0;
}

bool Renderer::rewritable(const Head& v, const Cell& c) const {
  return v.pen_known && (c.attr == v.pen || (c.ch == ' ' && c.attr.bg == v.pen.bg));
}

void Renderer::scroll_view(View& v, bool insert, int row, int bottom, int count) const {
  const Cell blank{' ', fill_attr(v.h)};
  for (int k = 0; k < count; ++k) {
    if (insert) {
      for (int r = bottom; r > row; --r) v.cells[r] = v.cells[r - 1];
      v.cells[row].fill(blank);
    } else {
      for (int r = row; r < bottom; ++r) v.cells[r] = v.cells[r + 1];
      v.cells[bottom].fill(blank);
    }
  }
}

// Repeats one model line move with the cheapest of the terminal's ways: scroll the region
// (indn/rin), index at its edge (ind/ri), or insert/delete lines (il/dl).
bool Renderer::apply_move(View& v, const Move& m, const Screen* then, std::string& out) const {
  if (caps_.csr.empty() || m.bottom >= lines_) return false;
  std::string best;
  Head best_head;
  std::size_t best_cost = 0;
  bool have = false;
  View after = v;  // the cells once the move is done: the same whichever way it is sent
  // The rows brought in take the pen's background on terminals that erase with it (and on
  // many that do without saying so), so the pen is set first: to the model's blank where
  // that comes out right at once, else to the default colours.
  Head start = v.h;
  std::string pen;
  set_pen(start, erasable(m.blank) ? m.blank : kNormalAttr, pen);
  after.h = start;
  scroll_view(after, m.insert, m.row, m.bottom, m.count);
  // Where the cursor ends matters to what follows, so the last move of a frame is chosen
  // together with the difference that completes it.
  auto consider = [&](auto&& plan) {
    Head t = start;
    std::string s = pen;
    plan(t, s);
    std::size_t cost = s.size();
    if (then != nullptr) {
      View u = after;
      u.h = t;
      std::string rest;
      const std::size_t room = have && best_cost > cost ? best_cost - cost
                               : have                   ? 0
                                                        : static_cast<std::size_t>(-1);
      if (!diff(u, *then, rest, room)) return;
      cost += rest.size();
    }
    if (!have || cost < best_cost) {
      best = std::move(s);
      best_head = t;
      best_cost = cost;
      have = true;
    }
  };
  const int k = m.count;
  const std::string& scroll = m.insert ? caps_.rin : caps_.indn;
  const std::string& index = m.insert ? caps_.ri : caps_.ind;
  if (!scroll.empty()) {
    consider([&](Head& t, std::string& s) {
      set_region(t, m.row, m.bottom, s);
      put1(s, scroll, k);
    });
  }
  if (!index.empty()) {
    consider([&](Head& t, std::string& s) {
      set_region(t, m.row, m.bottom, s);
      const int edge = m.insert ? m.row : m.bottom;
      move_to(t, edge, t.row >= 0 && t.col >= 0 ? t.col : 0, s);
      for (int i = 0; i < k; ++i) put(s, index);
    });
  }
  const std::string& multi = m.insert ? caps_.il : caps_.dl;
  const std::string& single = m.insert ? caps_.il1 : caps_.dl1;
  if (!multi.empty() || !single.empty()) {
    consider([&](Head& t, std::string& s) {
      // Any region that holds the row and ends at the window's bottom will do.
      if (!(t.top >= 0 && t.top <= m.row && t.bottom == m.bottom))
        set_region(t, m.row, m.bottom, s);
      move_to(t, m.row, 0, s);
      if (!multi.empty() && (single.empty() || k > 1)) {
        put1(s, multi, k);
      } else {
        for (int i = 0; i < k; ++i) put(s, single);
      }
      t.row = t.col = -1;  // some terminals home the column on il/dl
    });
  }
  if (!have) return false;
  v.cells = after.cells;
  v.h = best_head;
  out += best;
  return true;
}

// ---- the difference ---------------------------------------------------------------------

// Brings one row of the terminal to the model's row, writing the cells that differ from
// `from` on: unchanged runs are skipped by a cursor move or rewritten when that is shorter,
// blank runs are erased where the terminal can (ech, el).
void Renderer::send_row(Head& h, Row& have, const Row& want, int r, std::string& out) const {
  int last = -1;
  for (int x = kCols - 1; x >= 0; --x) {
    if (!same_look(have[x], want[x])) {
      last = x;
      break;
    }
  }
  if (last < 0) return;

  // From `tail` on, the model's row is blank in one attribute that an erase can produce.
  int tail = kCols;
  while (tail > 0 && want[tail - 1].ch == ' ' &&
         want[tail - 1].attr.bg == want[kCols - 1].attr.bg) {
    --tail;
  }
  const Attr tail_attr = want[kCols - 1].attr;
  const bool can_erase = !caps_.el.empty() && erasable(tail_attr);

  int x = 0;
  while (x <= last) {
    if (same_look(have[x], want[x])) {
      ++x;
      continue;
    }
    // Erase the rest of the row when all that is left to change is blank, unless writing
    // the few blanks is shorter.
    if (can_erase && x >= tail) {
      Head t = h;
      std::string erase;
      move_to(t, r, x, erase);
      set_pen(t, tail_attr, erase);
      erase += caps_.el;
      Head w = h;
      std::string spaces;
      for (int c = x; c <= last; ++c) put_cell(w, r, c, want[c], spaces);
      if (erase.size() <= spaces.size()) {
        out += erase;
        h = t;
        for (int c = x; c < kCols; ++c) have[c] = Cell{' ', tail_attr};
      } else {
        out += spaces;
        h = w;
        for (int c = x; c <= last; ++c) have[c] = want[c];
      }
      return;
    }
    // A run of blanks in one attribute: erase characters (ech) in place of writing them.
    if (want[x].ch == ' ' && !caps_.ech.empty() && (want[x].attr.bg < 0 || caps_.bce)) {
      int e = x;
      while (e < kCols && want[e] == want[x]) ++e;
      if (e - x >= 4) {
        Head t = h;
        std::string erase;
        move_to(t, r, x, erase);
        set_pen(t, want[x].attr, erase);
        put1(erase, caps_.ech, e - x);
        const std::size_t after = e <= last ? move_cost(t, r, e) : 0;
        Head w = h;
        std::string spaces;
        for (int c = x; c < e; ++c) put_cell(w, r, c, want[c], spaces);
        if (erase.size() + after < spaces.size()) {
          out += erase;
          h = t;
        } else {
          out += spaces;
          h = w;
        }
        for (int c = x; c < e; ++c) have[c] = want[c];
        x = e;
        continue;
      }
    }
    // Reach x: either move there, or rewrite the unchanged cells on the way when that is
    // shorter (a few blanks beat a cursor sequence).
    if (h.row == r && h.col >= 0 && h.col < x) {
      bool ok = true;
      for (int c = h.col; c < x && ok; ++c) ok = rewritable(h, want[c]);
      if (ok && static_cast<std::size_t>(x - h.col) <= move_cost(h, r, x)) {
        for (int c = h.col; c < x; ++c) {
          put_cell(h, r, c, want[c], out);
          have[c] = want[c];
        }
      }
    } else if (x > 0 && x <= 4) {
      Head u = h;
      std::string via;
      move_to(u, r, 0, via);
      bool ok = true;
      for (int c = 0; c < x && ok; ++c) ok = rewritable(u, want[c]);
      if (ok && via.size() + static_cast<std::size_t>(x) < move_cost(h, r, x)) {
        out += via;
        h = u;
        for (int c = 0; c < x; ++c) {
          put_cell(h, r, c, want[c], out);
          have[c] = want[c];
        }
      }
    }
    put_cell(h, r, x, want[x], out);
    have[x] = want[x];
    ++x;
  }
}

// One row, the cheaper of two ways: write what differs in place, or first erase the row from
// its first difference and then write only what the erase did not already make right (the
// way leading blanks of an indented line cost nothing).
void Renderer::diff_row(View& v, const Screen& model, int r, std::string& out) const {
  const Row& want = model.row(r + 1);
  Row& have = v.cells[r];
  int first = 0;
  while (first < kCols && same_look(have[first], want[first])) ++first;
  if (first == kCols) return;

  Head a = v.h;
  Row row_a = have;
  std::string out_a;
  send_row(a, row_a, want, r, out_a);

  const Attr tail_attr = want[kCols - 1].attr;
  if (!caps_.el.empty() && erasable(tail_attr)) {
    Head b = v.h;
    Row row_b = have;
    std::string out_b;
    move_to(b, r, first, out_b);
    set_pen(b, tail_attr, out_b);
    out_b += caps_.el;
    for (int c = first; c < kCols; ++c) row_b[c] = Cell{' ', tail_attr};
    send_row(b, row_b, want, r, out_b);
    if (out_b.size() < out_a.size()) {
      out += out_b;
      v.h = b;
      have = row_b;
      return;
    }
  }
  out += out_a;
  v.h = a;
  have = row_a;
}

bool Renderer::diff(View& v, const Screen& model, std::string& out, std::size_t limit) const {
  // Rows in other colours than the model's current ones go first, so the pen ends in the
  // colours the model's next blanks will come in (erases and scrolls then need no change).
  auto first_change = [&](int r) -> const Cell* {
    for (int x = 0; x < kCols; ++x) {
      if (!same_look(v.cells[r][x], model.at(x + 1, r + 1))) return &model.at(x + 1, r + 1);
    }
    return nullptr;
  };
  bool later[kRows] = {};
  for (int r = 0; r < kRows; ++r) {
    const Cell* c = first_change(r);
    later[r] = c != nullptr && c->attr == model.attr();
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < kRows; ++r) {
      if (later[r] != (pass == 1)) continue;
      diff_row(v, model, r, out);
      if (out.size() > limit) return false;
    }
  }
  move_to(v.h, model.cursor_row() - 1, model.cursor_col() - 1, out);
  return out.size() <= limit;
}

void Renderer::too_small(std::string& out) {
  Head& v = view_.h;
  set_pen(v, kNormalAttr, out);
  put(out, caps_.clear);
  std::string msg = "tumbledoc needs a terminal of " + std::to_string(kCols) + "x" +
                    std::to_string(kRows) + "; this one is " + std::to_string(cols_) + "x" +
                    std::to_string(lines_) + ". Enlarge it, or press Esc to quit.";
  // Word-wrapped to the width, so a narrow terminal still shows the whole sentence.
  const int width = std::max(1, cols_ - 1);
  int row = 0;
  std::string_view rest = msg;
  while (!rest.empty() && row < lines_) {
    std::size_t take = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(width));
    if (take < rest.size()) {
      std::size_t sp = rest.substr(0, take + 1).rfind(' ');
      if (sp != std::string_view::npos && sp > 0) take = sp;
    }
    if (row > 0) out += param(caps_.cup, row, 0);
    out += rest.substr(0, take);
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ++row;
  }
  shown_small_ = true;
  known_ = false;
  v.row = v.col = -1;
}

void Renderer::frame(const Screen& model, std::string& out) {
  if (!fits()) {
    if (!shown_small_) too_small(out);
    moves_.clear();
    bells_ = 0;
    return;
  }
  if (bells_ > 0 && !caps_.bel.empty()) out += caps_.bel;
  bells_ = 0;

  if (!known_) {
    // Start from a cleared terminal, with the region back at the whole screen.
    if (view_.h.top < 0 && !caps_.csr.empty()) set_region(view_.h, 0, lines_ - 1, out);
    view_.h.top = 0;
    view_.h.bottom = lines_ - 1;
    clear_all(view_, kNormalAttr, out);
    known_ = true;
    moves_.clear();
    moves_overflow_ = false;
  }

  // The candidates, each planned on a copy of the mirror; a plan stops as soon as it is
  // longer than the best so far.
  struct Plan {
    View v;
    std::string s;
    bool done = false;
  };
  Plan best;
  auto consider = [&](Plan p) {
    if (p.done && (!best.done || p.s.size() < best.s.size())) best = std::move(p);
  };
  const std::size_t no_limit = static_cast<std::size_t>(-1);
  auto limit = [&] { return best.done ? best.s.size() : no_limit; };
  if (!moves_.empty() && !moves_overflow_) {
    Plan p{view_, {}};
    bool ok = true;
    for (std::size_t i = 0; i < moves_.size() && ok; ++i) {
      ok = apply_move(p.v, moves_[i], i + 1 == moves_.size() ? &model : nullptr, p.s);
    }
    if (ok) {
      p.done = diff(p.v, model, p.s, no_limit);
      consider(std::move(p));
    }
  }
  {
    Plan p{view_, {}};
    p.done = diff(p.v, model, p.s, limit());
    consider(std::move(p));
  }
  // A screen that is all one blank (the closing clear) is one erase of the whole terminal.
  const Cell first = model.at(1, 1);
  bool all_blank = first.ch == ' ';
  for (int r = 1; r <= kRows && all_blank; ++r) {
    for (const Cell& c : model.row(r)) all_blank = all_blank && c == first;
  }
  if (all_blank && erasable(first.attr) && (first.attr.bg < 0 || lines_ == kRows)) {
    Plan p{view_, {}};
    clear_all(p.v, first.attr, p.s);
    p.done = diff(p.v, model, p.s, limit());
    consider(std::move(p));
  }
  out += best.s;
  view_ = best.v;
  moves_.clear();
  moves_overflow_ = false;
}

void Renderer::restore(const Screen& model, std::string& out) {
  if (!fits()) return;
  Head& h = view_.h;
  if (!(h.top == 0 && h.bottom == lines_ - 1) && !caps_.csr.empty()) {
    set_region(h, 0, lines_ - 1, out);
    move_to(h, model.cursor_row() - 1, model.cursor_col() - 1, out);
  }
  if (!(h.pen_known && h.pen == kNormalAttr)) {
    put(out, caps_.sgr0);
    h.pen = kNormalAttr;
    h.pen_known = true;
  }
}

void Renderer::leave_below(std::string& out) {
  Head& h = view_.h;
  if (fits() && !caps_.csr.empty() && !(h.top == 0 && h.bottom == lines_ - 1)) {
    set_region(h, 0, lines_ - 1, out);
  }
  put(out, caps_.sgr0);
  h.pen = kNormalAttr;
  h.pen_known = true;
  if (fits()) {
    // The prompt goes on the line after the status bar; on a 25-line terminal the linefeed
    // scrolls the frame up one line to make room.
    out += param(caps_.cup, kRows - 1, 0);
  } else if (!caps_.cr.empty()) {
    out += caps_.cr;
  }
  out += "\n";
  invalidate();
}

}  // namespace con
