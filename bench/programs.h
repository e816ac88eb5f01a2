// The three programs the benchmark runs side by side: how each is started, which bytes it gets
// for each key, where each key takes it, and what its screen must show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "bench/reader.h"

namespace vt {
class PtyTerm;
}

namespace bench {

struct Program {
  std::string name;
  std::string short_name;  // in the table's headings
  std::vector<std::string> argv;
  std::string quit_key;  // the bytes that end it
  int page = 0;          // rows a page key moves
  int last_top = 0;      // the highest line that can stand at the top
  // Besides the script, it is measured ending by Esc on a kitty-like terminal, and ending by
  // SIGINT while its terminal takes no output. The pagers make neither promise (less takes
  // SIGINT as an interrupt and stays).
  bool kitty_esc = false;
  bool sigint_deadline = false;
  // A limit program for keys answers every key with this many bytes whatever the screen, and is
  // judged by their count; 0 for the others, judged by their screens.
  std::size_t answer_size = 0;
  // The bytes a user's key gives it, with the cursor keys in application mode or not.
  std::function<std::string(Key, bool application)> key;
  // How that key is sent, for the table's notes.
  std::function<std::string(Key, bool application)> key_note;
  // Empty when the screen is what the program shows with line `top` at the top, else what is
  // wrong.
  std::function<std::string(const vt::PtyTerm&, int top)> check;
  // Empty when the screen is what the program leaves when it ends.
  std::function<std::string(const vt::PtyTerm&)> check_exit;

  int step(int top, Key k) const;
  // The key moves the view by its full amount: not held at either end, and not a no-op.
  bool moves_fully(int top, Key k) const;
};

Program reader_program(const std::string& path, const Lines& lines);
Program less_program(const std::string& text_path, const Lines& lines);
Program most_program(const std::string& text_path, const Lines& lines);
// The limit programs: one that writes `frame` (the reader's first frame) as soon as it has the
// terminal, so its screen is the reader's; one that answers every key with `answer`.
Program limit_start_program(const std::string& path, const std::string& frame, const Lines& lines);
Program limit_keys_program(const std::string& path, const std::string& answer);

// The screen as text, one row a line, for failure reports.
std::string screen_dump(const vt::PtyTerm& term);

}  // namespace bench
