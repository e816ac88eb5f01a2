// The console operations: each changes the screen model first, then tells the host what a
// mirror of the model has to repeat. Keys come from the host.
#include "console/console.h"

#include "console/host.h"
#include "console/model.h"

namespace con {
namespace {

struct Console {
  Screen screen;
  Host* host = nullptr;
};
Console g_con;

}  // namespace

void attach(Host& host) {
  g_con.screen.reset();
  g_con.host = &host;
}

void detach() {
  g_con.host = nullptr;
}

const Screen& screen() {
  return g_con.screen;
}

}  // namespace con

using con::g_con;

void con_text_mode(std::int16_t mode) {
  g_con.screen.text_mode(mode);
}
void con_clear_screen() {
  g_con.screen.clear_screen();
}
void con_text_color(std::int16_t colour) {
  g_con.screen.text_color(colour);
}
void con_text_background(std::int16_t colour) {
  g_con.screen.text_background(colour);
}
void con_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  g_con.screen.window(left, top, right, bottom);
}
void con_goto(std::int16_t col, std::int16_t row) {
  g_con.screen.go_to(col, row);
}
void con_clear_eol() {
  g_con.screen.clear_eol();
}

void con_write(const char* s) {
  con::Screen& m = g_con.screen;
  const con::WriteEffects fx = m.write(s);
  if (fx.scrolls > 0)
    g_con.host->lines_moved(false, m.window().top, fx.scrolls, m.window(), m.attr());
  for (int i = 0; i < fx.bells; ++i) g_con.host->bell();
}

void con_insert_line() {
  con::Screen& m = g_con.screen;
  m.insert_line();
  g_con.host->lines_moved(true, m.cursor_row(), 1, m.window(), m.attr());
}

void con_delete_line() {
  con::Screen& m = g_con.screen;
  m.delete_line();
  g_con.host->lines_moved(false, m.cursor_row(), 1, m.window(), m.attr());
}

// A key is waiting when a decoded byte is, and also while the start of one is being told
// apart: a letter followed at once by a lone ESC has that ESC waiting behind it.
std::int16_t con_key_ready() {
  con::Host& h = *g_con.host;
  if (!h.ready() && !h.undecided()) h.read_waiting_input();
  return h.ready() || h.undecided() ? 1 : 0;
}

void con_show_and_wait() {
  con::Host& h = *g_con.host;
  if (!h.ready() && !h.undecided()) h.show_and_wait(g_con.screen);
}

// Waits for the next byte. A key that was waiting undecided comes out as the byte it turned
// into (27 for a lone ESC), or as 0 when its bytes turned into nothing (a report, or a
// sequence no key sends).
std::int16_t con_read_key() {
  con::Host& h = *g_con.host;
  for (;;) {
    if (h.ready()) return h.pop();
    const bool deciding = h.undecided();
    h.show_and_wait(g_con.screen);
    if (deciding && !h.undecided() && !h.ready()) return 0;
  }
}
