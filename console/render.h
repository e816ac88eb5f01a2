// The terminal mirror: keeps what the terminal is believed to show, and turns the difference
// between that and the screen model into the fewest bytes it can find for the terminal that
// TERM names. Line moves of the model (insert, delete, scroll) are repeated as the terminal's
// own line operations when that is cheaper than rewriting the rows; everything else is a
// cell-by-cell difference. Output is planned against a copy of the mirror, so each choice is
// made on exact byte counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"

namespace con {

// The terminfo capabilities the mirror uses; empty when the terminal lacks one.
struct Caps {
  int colors = 0;
  bool bce = false;   // erasing fills with the current background
  bool am = false;    // wraps at the right margin
  bool xenl = false;  // ... but only when the next character comes (xterm's pending wrap)
  std::string clear, el, ech, cup, csr, ind, ri, indn, rin, il, il1, dl, dl1;
  std::string hpa, vpa, cuf, cub, cuu, cud, cuf1, cub1, cuu1, cud1, cr;
  std::string sgr0, op, setaf, setab, rev, blink, bold, bel;

  // From the terminfo entry set up by setupterm().
  static Caps from_terminfo();
};

class Renderer {
 public:
  Renderer(Caps caps, int lines, int cols);

  // The terminal changed size or was handed back (after a suspend): what it shows is unknown,
  // and the next frame starts from a cleared screen.
  void resize(int lines, int cols);
  void invalidate();
  bool fits() const { return lines_ >= kRows && cols_ >= kCols; }

  // The model moved lines: rows `row`..win.bottom (1-based) shifted by one, `count` times,
  // bringing in blank rows in `blank`.
  void note_lines(bool insert, int row, int count, const Rect& win, Attr blank);
  void note_bell() { ++bells_; }

  // Appends to `out` the bytes that bring the terminal to the model, cursor included. On a
  // terminal smaller than the screen it shows one line naming the size needed instead.
  void frame(const Screen& model, std::string& out);

  // Appends what puts back the modes the mirror changed (scroll region, attributes); the
  // cursor ends where the model has it.
  void restore(const Screen& model, std::string& out);
  // Appends a move to a fresh line below the frame (for an abrupt end or a suspend), with the
  // modes put back.
  void leave_below(std::string& out);

 private:
  using Row = std::array<Cell, kCols>;
  // The terminal's cursor, pen and scroll region: small, so plans copy it freely.
  struct Head {
    int row = -1, col = -1;  // 0-based; -1 when unknown
    Attr pen{};
    bool pen_known = false;
    int top = -1, bottom = -1;  // 0-based scroll region; -1 when unknown
  };
  struct View {
    std::array<Row, kRows> cells;
    Head h;
  };
  struct Move {
    bool insert;
    int row, bottom, count;  // 0-based rows
    Attr blank;
  };

  // Emitters: each appends to `out` and updates the state as the terminal would.
  void put(std::string& out, const std::string& cap) const;
  void put1(std::string& out, const std::string& cap, int a) const;
  void put2(std::string& out, const std::string& cap, int a, int b) const;
  std::string param(const std::string& cap, int a, int b = 0) const;
  void set_pen(Head& h, Attr a, std::string& out) const;
  void move_to(Head& h, int row, int col, std::string& out) const;
  std::size_t move_cost(const Head& h, int row, int col) const;
  void set_region(Head& h, int top, int bottom, std::string& out) const;
  void put_cell(Head& h, int row, int col, const Cell& c, std::string& out) const;
  void clear_all(View& v, Attr a, std::string& out) const;
  bool apply_move(View& v, const Move& m, const Screen* then, std::string& out) const;
  // False when the plan grew past `limit` bytes and was given up.
  bool diff(View& v, const Screen& model, std::string& out, std::size_t limit) const;
  void diff_row(View& v, const Screen& model, int r, std::string& out) const;
  void send_row(Head& h, Row& have, const Row& want, int r, std::string& out) const;

  // Pieces for choosing between candidates.
  std::optional<std::string> vertical(const Head& h, int to_row) const;  // keeps the column
  std::optional<std::string> horizontal(const Head& h, int to_col) const;
  bool same_look(const Cell& a, const Cell& b) const;
  bool erasable(Attr a) const;  // can erasing to the end of a line produce blanks in `a`?
  bool rewritable(const Head& h, const Cell& c) const;
  void scroll_view(View& v, bool insert, int row, int bottom, int count) const;
  Attr fill_attr(const Head& h) const;
  void too_small(std::string& out);

  Caps caps_;
  int lines_, cols_;
  View view_;
  bool known_ = false;        // view_.cells reflects the terminal
  bool shown_small_ = false;  // the size message is on the terminal
  std::vector<Move> moves_;
  bool moves_overflow_ = false;
  int bells_ = 0;
  struct Expansion {
    std::uint64_t key = 0;  // 0: empty
    unsigned char len = 0;
    char text[15];
  };
  mutable std::array<Expansion, 512> params_{};
};

}  // namespace con
