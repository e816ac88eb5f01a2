// Drives the console operations on the real terminal for the console's pty tests:
//   con_driver colours      every foreground on every background, then blinking ones
//   con_driver work SEED    batches of seeded random console work, one per 'n' key
// Esc ends it, through the console's normal close.
#include <cstdlib>
#include <random>
#include <string>

#include "console/console.h"
#include "console/host.h"
#include "tests/support/con_ops.h"

namespace {

struct Live {
  void text_mode(int m) { con_text_mode(static_cast<std::int16_t>(m)); }
  void clear_screen() { con_clear_screen(); }
  void text_color(int c) { con_text_color(static_cast<std::int16_t>(c)); }
  void text_background(int c) { con_text_background(static_cast<std::int16_t>(c)); }
  void window(int l, int t, int r, int b) {
    con_window(static_cast<std::int16_t>(l), static_cast<std::int16_t>(t),
               static_cast<std::int16_t>(r), static_cast<std::int16_t>(b));
  }
  void go_to(int c, int r) { con_goto(static_cast<std::int16_t>(c), static_cast<std::int16_t>(r)); }
  void clear_eol() { con_clear_eol(); }
  void write(const char* s) { con_write(s); }
  void insert_line() { con_insert_line(); }
  void delete_line() { con_delete_line(); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "colours";
  if (int status = con::open_terminal(); status != 0) return status;
  Live live;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u);
  if (mode == "colours") {
    for (int fg = 0; fg < 16; ++fg) {
      con_goto(1, static_cast<std::int16_t>(fg + 1));
      for (int bg = 0; bg < 8; ++bg) {
        con_text_background(static_cast<std::int16_t>(bg));
        con_text_color(static_cast<std::int16_t>(fg));
        con_write("Ab");
        con_text_color(static_cast<std::int16_t>(fg | 128));
        con_write("c");
      }
    }
    con_text_mode(2);
    con_goto(1, 20);
    con_write("normal");
  } else {
    conops::random_work(live, rng, 150);
  }
  for (;;) {
    const std::int16_t k = con_read_key();
    if (k == 27) break;
    if (k == 'n') conops::random_work(live, rng, 150);
  }
  con::close_terminal();
  return 0;
}
