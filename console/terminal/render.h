// The terminal mirror: keeps what the terminal is believed to show and sends it the difference
// from the screen model, by a few fixed rules. The model's line moves (insert, delete, scroll
// of a full-width window) are repeated as the terminal's own scrolls; every other change is a
// row-by-row difference that writes the cells that differ, skipping or rewriting the ones
// between and erasing blank ends.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/terminal/caps.h"
#include "console/terminal/sequences.h"

namespace con {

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

  // Appends to `out` the bytes that bring the terminal to the model, cursor included; only
  // while the terminal fits the screen.
  void frame(const Screen& model, std::string& out);
  // On a terminal smaller than the screen: shows `rows` from the top-left of a cleared
  // terminal in its own colours, unless it shows them already.
  void message(const std::vector<std::string>& rows, std::string& out);
  // On a terminal smaller than the screen: clears what it shows of the 80x25 block in `a`, the
  // cursor at its top-left, as the closing clear does at size.
  void clear_small(Attr a, std::string& out);

  // Appends what puts back the modes the mirror changed (scroll region, attributes); the
  // cursor ends where the model has it.
  void restore(const Screen& model, std::string& out);
  // Appends the scroll region and pen reset whatever the terminal is believed to have, for
  // when the terminal's state is unknown (output was dropped halfway).
  void reset(std::string& out);
  // What reset() sends, for a crash to write.
  std::string reset_sequence() const;
  // For a crash to write after the reset, which may have put the cursor anywhere: a move to a
  // fresh line below the frame, or below the `message_rows` rows shown on a smaller terminal.
  std::string below_sequence(int message_rows) const;
  // Appends a move to a fresh line below the frame (for an abrupt end or a suspend), with the
  // modes put back.
  void leave_below(std::string& out);

 private:
  using Row = std::array<Cell, kCols>;
  struct Move {
    bool insert;
    int row, bottom, count;  // 0-based rows
    Attr blank;
    // More moves than the window has rows bring in nothing but blank rows.
    int steps() const { return std::min(count, bottom - row + 1); }
  };

  bool has(Cap c) const { return seq_.has(c); }
  const std::string& raw(Cap c) const { return seq_.raw(c); }
  std::string param(Cap c, int a, int b = 0) const { return seq_.param(c, a, b); }
  void clear_all(Attr a, std::string& out);

  void send_row(int r, const Row& want, std::string& out);
  bool erase_first_pays(const Row& have, const Row& want, int first, int tail, Attr end) const;
  void put_cell(int r, int x, const Row& want, std::string& out);
  void put_corner(int r, int x, const Row& want, std::string& out);
  // `c` written where the cursor is (in its own pen unless the pen shows it already), and the
  // mirror and the cursor changed as the terminal changes them; the cursor must be known.
  void emit_cell(const Cell& c, std::string& out);
  // A blank inserted where the cursor is (ich1, or ich), the rest of the mirror's row pushed
  // right; the cursor stays.
  void insert_blank(std::string& out);
  // The end of the run of blanks in one look at `x` that erasing characters in place could
  // give; `x` itself where it can give none. Inline: the walk asks it of most cells it writes.
  int erasable_run_end(const Row& want, int x) const {
    if (want[x].ch != ' ' || !has(Cap::ech) || !(erases_to(want[x].attr) || erase_fills()))
      return x;
    int e = x;
    while (e < kCols && want[e] == want[x]) ++e;
    return e;
  }

  // Getting to column `x` of row `r`: a cursor move, or rewriting the right cells on the way
  // (from the cursor, or from the start of the row), whichever is shortest.
  struct Reach {
    std::size_t cost;
    int from;  // the column the rewriting starts at; -1 for a plain move
  };
  Reach choose_reach(const Head& h, int r, int x, const Row& want) const;
  void reach(int r, int x, const Row& want, const Reach& w, std::string& out);

  // Row `r` on its way to the model's `want`, and what its walk needs of the row as a whole.
  struct RowSend {
    int r;
    const Row& want;
    int tail;        // from here on the row is blank in the background of its last cell
    Attr end;        // the look of that last cell
    bool can_erase;  // erasing to the end of the line gives those blanks
  };
  // The cells of the row from `first` to `last` that differ, left to right.
  void send_cells(const RowSend& row, int first, int last, std::string& out);

  // Cells x..erased-1 erased in `pen` by `seq`, against cells x..written-1 written as they are
  // and reached as `how` says: the erase is charged for moving on to `then` after it.
  enum class Ties { to_erase, to_write };  // which of the two an equal cost goes to
  struct EraseOrWrite {
    const RowSend& row;
    int x;
    Reach how;
    Attr pen;
    std::string seq;
    int erased, written;
    Ties ties;
    std::optional<int> then{};  // the column written next, when it is on this row
  };
  void erase_or_write(const EraseOrWrite& e, std::string& out);

  // Bytes tried on a copy of the terminal's head: sent, and the head taken over, only when
  // chosen.
  struct Trial {
    Head head;
    std::string bytes;
  };
  Trial trial() const { return Trial{h_, {}}; }
  void adopt(Trial& t, std::string& out) {
    out += t.bytes;
    h_ = t.head;
  }

  void send_move(const Move& m, const Screen& model, bool last, std::string& out);
  // The cheapest way the terminal has to repeat `m`; `last`: the frame's last move, after which
  // the row brought in is written, `blank` what the rows come in as.
  std::optional<Trial> plan_move(const Move& m, const Screen& model, bool last, Cell blank) const;
  std::optional<Trial> scroll_way(const Move& m) const;
  // Indexing at column `col`, or where the cursor is when none is given.
  std::optional<Trial> index_way(const Move& m, std::optional<int> col) const;
  std::optional<Trial> insert_delete_way(const Move& m) const;
  void move_front(const Move& m, Cell blank);  // the mirror's rows and stamps, as the terminal's

  // Inline: a frame compares cells by the thousand, most of them equal or blank.
  bool same_look(const Cell& a, const Cell& b) const {
    if (a == b) return true;
    if (a.ch != b.ch) return false;
    if (mono()) {
      const bool rev = (a.attr.bg > 0) == (b.attr.bg > 0);
      return a.ch == ' ' ? rev : rev && a.attr.blink == b.attr.blink;
    }
    // A blank shows only its background.
    return a.ch == ' ' ? a.attr.bg == b.attr.bg : a.attr == b.attr;
  }
  bool mono() const { return seq_.mono(); }
  // Do blanks erased with the terminal's own pen look like `a`? Without colours a blank on
  // black is the terminal's own blank; only the reversed bars are not.
  bool erases_to(Attr a) const { return a.bg < 0 || (mono() && a.bg == 0); }
  // Erasing fills with the pen's background colour (bce). Without colours the bars' look is
  // reverse video, which xterm, tmux, VTE and libvterm leave out of what they erase.
  bool erase_fills() const { return seq_.caps().bce && !mono(); }
  bool erasable(Attr a) const;  // can erasing to the end of a line produce blanks in `a`?
  bool clears_to(Attr a) const;
  bool rewritable(const Head& h, const Cell& c) const;
  bool stuck(int r, int x) const;  // a cell that cannot be written at all
  // Writing the cell scrolls the terminal: its last cell, on a terminal that wraps at once
  // (automatic margins without the delayed wrap: am without xenl).
  bool wraps_at_once(int r, int x) const {
    return r == lines_ - 1 && x == cols_ - 1 && seq_.caps().am && !seq_.caps().xenl;
  }
  Cell fill_cell() const;  // what the terminal's erases and scrolls now fill with
  void diff(const Screen& model, std::string& out);
  void whole_region(std::string& out);  // when the region is not the whole terminal already

  Sequences seq_;
  int lines_, cols_;
  std::array<Row, kRows> front_{};  // what the terminal shows of the 80x25 frame
  // The model's stamp of each row when front_ last matched it; 0: not known to match.
  std::array<std::uint32_t, kRows> seen_{};
  Head h_;
  bool known_ = false;                      // front_ reflects the terminal
  std::vector<std::string> shown_message_;  // the message the terminal shows, if any
  std::vector<Move> moves_;
  bool moves_overflow_ = false;
  int bells_ = 0;
  std::size_t hop_ = 0;       // what a typical jump along a row costs, for estimates
  std::size_t min_step_ = 0;  // what the shortest move forward along a row costs
};

}  // namespace con
