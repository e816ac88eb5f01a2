// A reproducible stream of console work, shared by the driver program that runs it on a real
// terminal and the test that runs it on a screen model, so the two can be compared cell by
// cell.
#pragma once

#include <random>
#include <string>

namespace conops {

// Target needs: text_mode, clear_screen, text_color, text_background, window, go_to,
// clear_eol, write, insert_line, delete_line (the console operations' effects).
template <class Target>
void random_work(Target& t, std::mt19937& rng, int steps) {
  static const char* const words[] = {"Tone",         "Tumble ", "a",  "\n", "\r\n",
                                      "plugh xyzzy ", "  ",      "\b", "!"};
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 12) {
      case 0: {
        const int l = 1 + static_cast<int>(rng() % 80), top = 1 + static_cast<int>(rng() % 25);
        t.window(l, top, l + static_cast<int>(rng() % (81 - l)),
                 top + static_cast<int>(rng() % (26 - top)));
        break;
      }
      case 1:
        t.window(1, 1, 80, rng() % 2 ? 24 : 25);
        break;
      case 2:
        t.text_color(static_cast<int>(rng() % 16) | (rng() % 8 == 0 ? 128 : 0));
        break;
      case 3:
        t.text_background(static_cast<int>(rng() % 8));
        break;
      case 4:
        t.go_to(1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 25));
        break;
      case 5:
        t.clear_eol();
        break;
      case 6:
        t.insert_line();
        break;
      case 7:
        t.delete_line();
        break;
      case 8:
        if (rng() % 6 == 0) t.clear_screen();
        break;
      case 9:
        if (rng() % 10 == 0) t.text_mode(2);
        break;
      default:
        t.write(words[rng() % 9]);
        break;
    }
  }
}

}  // namespace conops
