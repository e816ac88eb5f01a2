// The terminal's head (its cursor, pen and scroll region, as far as they are known) and the
// shortest sequences its capabilities give to change each, with what they cost. The mirror's
// drawing asks these for bytes and weighs their costs; it never builds a sequence itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "console/terminal/caps.h"

namespace con {

// The terminal's own default colours: what the mirror leaves outside the 80x25 screen, and the
// pen it leaves behind.
inline constexpr Attr kTerminalColours{};

// The PC's eight colours, and as many bright forms of them (colour + 8) for foregrounds; the
// terminal numbers its bright colours the same way.
inline constexpr int kBaseColours = 8;

// The shortest a sequence with a parameter can be (CSI n X). Below it one-byte steps repeated
// (linefeeds, backspaces), blanks written and cells rewritten can be shorter than a sequence,
// and only there are they weighed against one.
inline constexpr int kShortestWithParameter = 4;

// The terminal's cursor, pen and scroll region.
struct Head {
  int row = -1, col = -1;  // 0-based; -1 when unknown
  Attr pen{};
  bool pen_known = false;
  int top = -1, bottom = -1;  // 0-based scroll region; -1 when unknown

  bool at(int r, int c) const { return row == r && col == c; }
  bool pen_is(Attr a) const { return pen_known && pen == a; }
  void record_pen(Attr a) {
    pen = a;
    pen_known = true;
  }
  void forget_cursor() { row = col = -1; }
  void record_region(int t, int b) {
    top = t;
    bottom = b;
  }
};

class Sequences {
 public:
  Sequences(Caps caps, int lines);
  void resize(int lines) { lines_ = lines; }

  const Caps& caps() const { return caps_; }
  bool has(Cap c) const { return !caps_[c].empty(); }
  const std::string& raw(Cap c) const { return caps_[c]; }  // as it stands
  std::string param(Cap c, int a, int b = 0) const;         // expanded with parameters
  std::string repeated(Cap c, int n) const;                 // as it stands, n times over
  // No colours: the bars are shown in reverse video.
  bool mono() const { return mono_; }

  // Each of these appends to `out` and changes `h` as the terminal would.
  void set_pen(Head& h, Attr a, std::string& out) const;
  void move_to(Head& h, int row, int col, std::string& out) const;
  void set_region(Head& h, int top, int bottom, std::string& out) const;
  // ... and what they would append.
  std::size_t move_cost(const Head& h, int row, int col) const;
  std::size_t pen_cost(const Head& h, Attr a) const;

 private:
  // What takes the pen from h's to `a`: without colours, to the default colours, in colour.
  void mono_pen(const Head& h, Attr a, std::string& out) const;
  void default_pen(const Head& h, std::string& out) const;
  void colour_pen(const Head& h, Attr a, std::string& out) const;
  // Terminals with fewer colours than the PC's sixteen foregrounds show the bright ones as bold.
  bool bold_brightens() const { return caps_.colors < 2 * kBaseColours; }
  bool bright_by_bold(Attr a) const { return bold_brightens() && a.fg >= kBaseColours; }

  bool vertical(const Head& h, int to_row, std::string& best) const;  // keeps the column
  bool horizontal(const Head& h, int to_col, std::string& best) const;

  Caps caps_;
  bool mono_;
  int lines_;
  struct Expansion {
    std::uint32_t key = 0;  // 0: empty
    std::string text;
  };
  static constexpr int kExpansionBits = 8;  // the table is picked into by a hash's top bits
  mutable std::array<Expansion, 1 << kExpansionBits> expanded_{};
};

}  // namespace con
