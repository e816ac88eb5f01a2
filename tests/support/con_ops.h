// A reproducible stream of console work, and the console operations as a program calls them,
// for it to run on. The driver program runs it on a real terminal and the pty tests on a bare
// screen model, so the two can be compared cell by cell; the renderer's tests run it through
// the console operations on a host of their own.
#pragma once

#include <cstdint>
#include <random>

#include "console/console.h"

namespace conops {

// The console operations as a program calls them (con_*), on whatever the console is attached to.
struct OnConsole {
  void text_mode(int m) { con_text_mode(i16(m)); }
  void clear_screen() { con_clear_screen(); }
  void text_color(int c) { con_text_color(i16(c)); }
  void text_background(int c) { con_text_background(i16(c)); }
  void window(int l, int t, int r, int b) { con_window(i16(l), i16(t), i16(r), i16(b)); }
  void go_to(int c, int r) { con_goto(i16(c), i16(r)); }
  void clear_eol() { con_clear_eol(); }
  void write(const char* s) { con_write(s); }
  void insert_line() { con_insert_line(); }
  void delete_line() { con_delete_line(); }

 private:
  static std::int16_t i16(int v) { return static_cast<std::int16_t>(v); }
};

// Target needs: text_mode, clear_screen, text_color, text_background, window, go_to,
// clear_eol, write, insert_line, delete_line: OnConsole, or a con::Screen itself.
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
