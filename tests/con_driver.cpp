// Drives the console operations on the real terminal for the console's pty tests:
//   con_driver colours      every foreground on every background, then blinking ones
//   con_driver work SEED    batches of seeded random console work, one per 'n' key
// Esc ends it, through the console's normal close.
#include <cstdlib>
#include <random>
#include <string>

#include "console/console.h"
#include "console/session.h"
#include "tests/support/con_ops.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "colours";
  if (int status = con::open_console(); status != 0) return status;
  conops::OnConsole live;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u);
  if (mode == "colours") {
    for (int fg = 0; fg < 16; ++fg) {
      live.go_to(1, fg + 1);
      for (int bg = 0; bg < 8; ++bg) {
        live.text_background(bg);
        live.text_color(fg);
        live.write("Ab");
        live.text_color(fg | 128);
        live.write("c");
      }
    }
    live.text_mode(2);
    live.go_to(1, 20);
    live.write("normal");
  } else {
    conops::random_work(live, rng, 150);
  }
  for (;;) {
    const std::int16_t k = con_read_key();
    if (k == 27) break;
    if (k == 'n') conops::random_work(live, rng, 150);
  }
  con::close_console();
  return 0;
}
