#include "console/terminal/sequences.h"

#include <algorithm>
#include <utility>

namespace con {
namespace {

// PC colour numbers run blue-green-cyan-red where the terminal's run red-green-yellow-blue.
constexpr int kPcToAnsi[kBaseColours] = {0, 4, 2, 6, 1, 5, 3, 7};

// Forward steps are three bytes (CSI C) where rewriting the cells between costs one a cell, so
// repeating them is weighed for a short way only: where the cells between are in another pen.
constexpr int kForwardStepsRepeated = 2;

// A parameterised expansion's key: the capability above two parameters of twelve bits each.
constexpr int kParameterBits = 12;
constexpr int kLargestKeyedParameter = (1 << kParameterBits) - 1;
static_assert(kCapCount < (1u << (32 - 2 * kParameterBits)), "every capability fits the key");
// Fibonacci hashing: 2^32 divided by the golden ratio spreads neighbouring keys apart.
constexpr std::uint32_t kGoldenRatioHash = 2654435761u;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void keep_shorter(std::string& best, bool& have, const std::string& cand) {
  if (!have || cand.size() < best.size()) {
    best = cand;
    have = true;
  }
}

}  // namespace

Sequences::Sequences(Caps caps, int lines)
    : caps_(std::move(caps)),
      mono_(caps_.colors < kBaseColours || caps_[Cap::setaf].empty() || caps_[Cap::setab].empty()),
      lines_(lines) {}

std::string Sequences::repeated(Cap c, int n) const {
  return repeat(raw(c), n);
}

// Expanding is the costliest step of sending and a frame asks for the same few expansions again
// and again, so they are kept in a small table by capability and parameters (a clash only
// means expanding again).
std::string Sequences::param(Cap c, int a, int b) const {
  if (!has(c)) return {};
  if (a < 0 || a > kLargestKeyedParameter || b < 0 || b > kLargestKeyedParameter) {
    return expand(caps_[c], a, b);
  }
  const std::uint32_t key = (static_cast<std::uint32_t>(c) + 1) << (2 * kParameterBits) |
                            static_cast<std::uint32_t>(a) << kParameterBits |
                            static_cast<std::uint32_t>(b);
  Expansion& e = expanded_[(key * kGoldenRatioHash) >> (32 - kExpansionBits)];
  if (e.key != key) {
    e.key = key;
    e.text = expand(caps_[c], a, b);
  }
  return e.text;
}

void Sequences::set_pen(Head& h, Attr a, std::string& out) const {
  if (h.pen_is(a)) return;
  if (mono_) {
    mono_pen(h, a, out);
  } else if (a == kTerminalColours) {
    default_pen(h, out);
  } else {
    colour_pen(h, a, out);
  }
  h.record_pen(a);
}

// Without colours the light bars stand out in reverse video; blink stays blink.
void Sequences::mono_pen(const Head& h, Attr a, std::string& out) const {
  const bool want_rev = a.bg > 0;
  const bool have_rev = h.pen_known && h.pen.bg > 0;
  const bool have_blink = h.pen_known && h.pen.blink;
  if (!h.pen_known || (have_rev && !want_rev) || (have_blink && !a.blink)) {
    out += raw(Cap::sgr0);
    if (want_rev) out += raw(Cap::rev);
    if (a.blink) out += raw(Cap::blink);
  } else {
    if (want_rev && !have_rev) out += raw(Cap::rev);
    if (a.blink && !have_blink) out += raw(Cap::blink);
  }
}

void Sequences::default_pen(const Head& h, std::string& out) const {
  const bool op_ok = h.pen_known && !h.pen.blink && !bright_by_bold(h.pen) && has(Cap::op);
  out += op_ok && raw(Cap::op).size() < raw(Cap::sgr0).size() ? raw(Cap::op) : raw(Cap::sgr0);
}

void Sequences::colour_pen(const Head& h, Attr a, std::string& out) const {
  Attr from = h.pen;
  bool reset =
      !h.pen_known || (from.blink && !a.blink) || (bright_by_bold(from) && !bright_by_bold(a));
  std::string seq;
  if (!reset && ((a.fg < 0 && from.fg >= 0) || (a.bg < 0 && from.bg >= 0))) {
    // Back to a default colour: orig_pair resets both colours and keeps blink and bold.
    if (has(Cap::op)) {
      seq += raw(Cap::op);
      from.fg = from.bg = -1;
    } else {
      reset = true;
    }
  }
  if (reset) {
    seq = raw(Cap::sgr0);
    from = kTerminalColours;
  }
  if (a.fg >= 0 && (a.fg != from.fg || bright_by_bold(a) != bright_by_bold(from))) {
    const bool bright = a.fg >= kBaseColours;
    const int ansi =
        kPcToAnsi[a.fg % kBaseColours] + (bright && !bold_brightens() ? kBaseColours : 0);
    seq += param(Cap::setaf, ansi);
    if (bright_by_bold(a) && !bright_by_bold(from)) seq += raw(Cap::bold);
  }
  if (a.bg >= 0 && a.bg != from.bg) seq += param(Cap::setab, kPcToAnsi[a.bg % kBaseColours]);
  if (a.blink && !from.blink) seq += raw(Cap::blink);
  out += seq;
}

std::size_t Sequences::pen_cost(const Head& h, Attr a) const {
  Head t = h;
  std::string s;
  set_pen(t, a, s);
  return s.size();
}

// The shortest relative vertical move that keeps the column, or vpa; false when none is safe.
// A linefeed scrolls at the region's bottom, and xterm stops cursor-down at the bottom margin
// when the cursor starts at or above it (cursor-up likewise at the top margin), so relative
// moves are used only where the region is known and the move does not cross a margin.
bool Sequences::vertical(const Head& h, int to, std::string& best) const {
  const int from = h.row;
  best.clear();
  if (from == to) return true;
  bool have = false;
  if (has(Cap::vpa)) keep_shorter(best, have, param(Cap::vpa, to));
  if (h.top >= 0) {
    const int hi = from <= h.bottom ? h.bottom : lines_ - 1;
    const int lo = from >= h.top ? h.top : 0;
    if (to > from && to <= hi) {
      const int n = to - from;
      if (has(Cap::cud)) keep_shorter(best, have, param(Cap::cud, n));
      if (has(Cap::cud1) && n <= kShortestWithParameter) {
        keep_shorter(best, have, repeat(raw(Cap::cud1), n));
      }
    }
    if (to < from && to >= lo) {
      const int n = from - to;
      if (has(Cap::cuu)) keep_shorter(best, have, param(Cap::cuu, n));
      if (has(Cap::cuu1) && n <= kShortestWithParameter) {
        keep_shorter(best, have, repeat(raw(Cap::cuu1), n));
      }
    }
  }
  return have;
}

// The shortest move along the row; false when the terminal has none.
bool Sequences::horizontal(const Head& h, int to, std::string& best) const {
  const int from = h.col;
  best.clear();
  if (from == to) return true;
  bool have = false;
  if (to == 0 && has(Cap::cr)) keep_shorter(best, have, raw(Cap::cr));
  if (has(Cap::hpa)) keep_shorter(best, have, param(Cap::hpa, to));
  if (to < from) {
    const int n = from - to;
    if (has(Cap::cub)) keep_shorter(best, have, param(Cap::cub, n));
    if (has(Cap::cub1) && n <= kShortestWithParameter) {
      keep_shorter(best, have, repeat(raw(Cap::cub1), n));
    }
  } else {
    const int n = to - from;
    if (has(Cap::cuf)) keep_shorter(best, have, param(Cap::cuf, n));
    if (has(Cap::cuf1) && n <= kForwardStepsRepeated) {
      keep_shorter(best, have, repeat(raw(Cap::cuf1), n));
    }
  }
  if (has(Cap::cr) && to > 0 && has(Cap::cuf)) {
    keep_shorter(best, have, raw(Cap::cr) + param(Cap::cuf, to));
  }
  return have;
}

// The cursor to (row, col): cup, or a vertical and a horizontal move when those are shorter,
// or a carriage return and a vertical move to reach column 0.
void Sequences::move_to(Head& h, int row, int col, std::string& out) const {
  if (h.at(row, col)) return;
  std::string best = param(Cap::cup, row, col);
  if (h.row >= 0 && h.col >= 0) {
    std::string vert, horz;
    const bool v = vertical(h, row, vert);
    if (v && horizontal(h, col, horz) && vert.size() + horz.size() < best.size()) {
      best = vert + horz;
    }
    if (v && col == 0 && has(Cap::cr) && raw(Cap::cr).size() + vert.size() < best.size()) {
      best = raw(Cap::cr) + vert;
    }
  }
  out += best;
  h.row = row;
  h.col = col;
}

std::size_t Sequences::move_cost(const Head& h, int row, int col) const {
  Head t = h;
  std::string s;
  move_to(t, row, col, s);
  return s.size();
}

void Sequences::set_region(Head& h, int top, int bottom, std::string& out) const {
  if (h.top == top && h.bottom == bottom) return;
  out += param(Cap::csr, top, bottom);
  h.record_region(top, bottom);
  h.forget_cursor();  // the cursor's place after a region change is the terminal's affair
}

}  // namespace con
