/*
 * Draws a title bar, 23 document rows and a status bar, then turns keys into moves of top_line
 * until Esc. Page moves, Home and End just change top_line, and the next pass of the loop redraws
 * the text area because drawn_top differs. The one-row scrolls shift the screen themselves and set
 * drawn_top to match, so no redraw follows. viewer_main has to set last_top before the loop, which
 * uses it as the upper bound.
 */
#include "viewer/viewer.h"

#include "console/console.h"
#include "console/pc_keys.h"
#include "document/document.h"

std::int16_t top_line = 1;
std::int16_t drawn_top = 0;
std::int16_t key_char = 0;
std::int16_t key_ext = 0;

namespace {

// PC scan codes of the navigation keys, as they arrive in key_ext.
constexpr std::int16_t kEsc = con::pc::kEsc;
constexpr std::int16_t kUp = con::pc::scan::kUp;
constexpr std::int16_t kPgUp = con::pc::scan::kPgUp;
constexpr std::int16_t kHome = con::pc::scan::kHome;
constexpr std::int16_t kDown = con::pc::scan::kDown;
constexpr std::int16_t kPgDn = con::pc::scan::kPgDn;
constexpr std::int16_t kEnd = con::pc::scan::kEnd;

constexpr std::int16_t kBlack = 0;
constexpr std::int16_t kLightGrey = 7;
constexpr std::int16_t kPage = doc_page_rows;

static_assert(sizeof title_bar == 80 && sizeof status_bar == 80,
              "79 characters from column 1 leave the cursor in column 80 without wrapping");

}  // namespace

void show_frame() {
  con_text_mode(2);
  con_clear_screen();
  con_text_background(kLightGrey);
  con_text_color(kBlack);
  con_write(title_bar);
  con_goto(1, 25);
  con_write(status_bar);
  con_text_background(kBlack);
  con_text_color(kLightGrey);
}

// Both bytes start at 0, so an old scan code cannot act again. PgDn arrives as 0 then 81 and fills
// both; a lone letter leaves key_ext at 0.
void read_key() {
  key_char = 0;
  key_ext = 0;
  // Between checks the screen goes out and the program sleeps instead of spinning.
  while (con_key_ready() == 0) con_show_and_wait();
  key_char = con_read_key();
  if (con_key_ready() != 0) key_ext = con_read_key();
}

// The 24-row window keeps the status bar out of the line deletion.
void scroll_down_one() {
  if (top_line >= last_top) return;
  con_window(1, 1, 80, 24);
  con_goto(1, 2);
  con_delete_line();
  // The whole screen again before row 24 is written, so the row's line feed moves the cursor
  // onto row 25 instead of scrolling the 24-row window.
  con_window(1, 1, 80, 25);
  top_line = static_cast<std::int16_t>(top_line + 1);
  con_goto(4, 24);
  con_clear_eol();
  // top_line has already moved: at 5, row 24 gets document row 27.
  con_write(doc_row(top_line + 22));
  drawn_top = top_line;
}

void scroll_up_one() {
  if (top_line < 2) return;
  con_window(1, 1, 80, 24);
  con_goto(1, 2);
  con_insert_line();
  top_line = static_cast<std::int16_t>(top_line - 1);
  con_goto(4, 2);
  con_clear_eol();
  con_write(doc_row(top_line));
  drawn_top = top_line;
}

// Esc is tested after the key's action, so a scan code waiting behind Esc still takes effect.
void page_loop() {
  while (key_char != kEsc) {
    con_window(1, 1, 80, 25);
    if (drawn_top != top_line) {
      for (std::int16_t y = 2; y <= 24; ++y) {
        con_goto(4, y);
        con_clear_eol();
        con_write(doc_row(top_line + y - 2));
      }
      drawn_top = top_line;
    }
    con_goto(1, 25);
    read_key();

    if (key_ext == kDown) scroll_down_one();
    if (key_ext == kUp) scroll_up_one();
    if (key_ext == kPgUp) top_line = static_cast<std::int16_t>(top_line - kPage);
    if (key_ext == kHome) top_line = 1;
    if (top_line < 1) top_line = 1;
    if (key_ext == kPgDn) top_line = static_cast<std::int16_t>(top_line + kPage);
    if (key_ext == kEnd) top_line = last_top;
    if (top_line > last_top) top_line = last_top;
  }
}

void viewer_main() {
  last_top = doc_last_top;
  show_frame();
  page_loop();
  con_clear_screen();
}

// With key_char left at Esc, page_loop would end at once; drawn_top 0 matches no valid top line,
// which forces the first draw.
void viewer_reset() {
  top_line = 1;
  drawn_top = 0;
  key_char = 0;
  key_ext = 0;
  last_top = 0;
}
