/*
 * Runs the viewer on scripted keys against a model screen and checks what it shows at its waits
 * for a key and after it ends. Three things are compared: the program-wide variables, the screen's
 * contents, and the number of con_write calls, which tells a redraw from a scroll. The viewer's
 * state and the call counter outlive a run, so a run begins with viewer_reset and counts are taken
 * as differences. The last test replaces fixed cases with seeded random key sequences.
 */
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/model.h"
#include "document/document.h"
#include "tests/support/guide_facts.h"
#include "tests/support/screen_checks.h"
#include "tests/support/scripted_keys.h"
#include "tests/support/write_count.h"

namespace {

using guide_facts::kLastTop;
using guide_facts::kPageRows;
using guide_facts::kStatus;
using guide_facts::kTitle;
using guide_facts::top_after_pages;
using screen_checks::bar;
using screen_checks::blank_rows;
using screen_checks::text_area;

// Builds the two bytes of an extended key, 0 and then the scan code. The count constructor is
// needed because a plain "\0" literal would convert to an empty string.
std::string ext(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}
const std::string kUp = ext(72), kDown = ext(80), kPgUp = ext(73), kPgDn = ext(81);
const std::string kHome = ext(71), kEnd = ext(79);

// A Fault is empty when its check passed; otherwise its text becomes the failure message.
testing::AssertionResult holds(const screen_checks::Fault& f) {
  return f ? testing::AssertionFailure() << *f : testing::AssertionSuccess();
}

// Runs the viewer on scripted bursts and records, at the wait after the last one, the state
// of the program and how many rows its last pass wrote.
struct ViewerRun {
  // on_wait captures this object's address, so a ViewerRun has to stay where it was built while
  // the viewer runs.
  con::Script script;
  std::vector<std::uint64_t> writes_at_wait;
  std::int16_t top = 0;
  con::Screen at_last_wait;
  con::Screen at_end;  // after the closing clear
  int cursor_col = 0, cursor_row = 0;
  bool ended_by_script = false;

  // Set before the constructor body runs, hence before the viewer's first write. The counter is
  // not reset between runs, so the first pass needs this as its base.
  std::uint64_t writes_before = write_count::calls();  // made before this run

  // With add_esc the bursts are followed by an Esc that ends the program. Without it the last
  // burst must do so itself, and then top, at_last_wait and the cursor fields keep their initial
  // values, because the wait they are taken at does not come.
  explicit ViewerRun(std::vector<std::string> bursts, bool add_esc = true) {
    for (auto& b : bursts) script.steps.push_back({b, 0});
    if (add_esc) script.steps.push_back({"\x1b", 1000});
    const std::size_t last = bursts.size();
    script.on_wait = [this, last] {
      writes_at_wait.push_back(write_count::calls());
      // The first wait comes before any burst, so the state after burst n is seen at wait n + 1;
      // with no bursts that is the first wait.
      if (script.waits == last + 1) {
        top = top_line;
        at_last_wait = con::screen();
        cursor_col = con::screen().cursor_col();
        cursor_row = con::screen().cursor_row();
      }
    };
    viewer_reset();
    {
      con::ScriptedConsole console(script);
      viewer_main();
      // Taken while the scripted console still exists, since the screen is reached through it.
      at_end = con::screen();
    }
    ended_by_script = script.overrun;
  }
  // con_write calls made between the last two waits.
  std::uint64_t last_pass_writes() const {
    // With the added Esc, the last step's index is also the index of the wait after the last
    // burst. For one PgDn there are two steps, so entry 1 minus entry 0 gives 23; for no bursts,
    // entry 0 minus writes_before gives 25. The smaller index keeps the lookup inside the vector
    // if the run had fewer waits.
    const std::size_t n = writes_at_wait.size();
    const std::size_t at = std::min(n - 1, script.steps.size() - 1);
    return writes_at_wait[at] - (at == 0 ? writes_before : writes_at_wait[at - 1]);
  }
};

// Covers the bounds of each move and the way bytes pair up. A burst is handled to its end before
// the next wait, so three Downs count as three writes. With 23-row pages, PgDn, Down, PgUp goes 1,
// 24, 25, 2.
TEST(Viewer, KeyBursts) {
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    int top;
    int writes;  // in the pass of the last burst: a redraw, 1 a one-row scroll, or 0
  };
  constexpr int kRedraw = kPageRows;         // the whole text area
  constexpr int kFirstPass = kPageRows + 2;  // ... and both bars
  constexpr int kSecond = top_after_pages(1), kPageAboveEnd = kLastTop - kPageRows;
  const std::vector<Case> cases = {
      {"first screen (with both bars)", {}, 1, kFirstPass},
      {"PgDn", {kPgDn}, kSecond, kRedraw},
      {"PgDn twice", {kPgDn, kPgDn}, top_after_pages(2), kRedraw},
      {"PgUp at 1 changes nothing", {kPgUp}, 1, 0},
      {"Home at 1 changes nothing", {kHome}, 1, 0},
      {"PgUp at the second page gives 1", {kPgDn, kPgUp}, 1, kRedraw},
      {"PgUp a row below the second page gives 2", {kPgDn, kDown, kPgUp}, 2, kRedraw},
      {"End", {kEnd}, kLastTop, kRedraw},
      {"End at the last top line changes nothing", {kEnd, kEnd}, kLastTop, 0},
      {"PgDn at the last top line changes nothing", {kEnd, kPgDn}, kLastTop, 0},
      {"PgUp from the end goes a page up", {kEnd, kPgUp}, kPageAboveEnd, kRedraw},
      {"PgDn a page above the end gives the end", {kEnd, kPgUp, kPgDn}, kLastTop, kRedraw},
      {"PgDn a page and a row above the end stops a row short",
       {kEnd, kPgUp, kUp, kPgDn},
       kLastTop - 1,
       kRedraw},
      {"PgDn less than a page above the end gives the end",
       {kEnd, kPgUp, kDown, kPgDn},
       kLastTop,
       kRedraw},
      {"Home from the end", {kEnd, kHome}, 1, kRedraw},
      {"an ordinary key does nothing", {"a"}, 1, 0},
      {"an unknown extended key does nothing", {ext(59)}, 1, 0},
      {"a letter with I waiting acts as PgUp", {kPgDn, "aI"}, 1, kRedraw},
      {"a letter with P waiting acts as Down", {"xP"}, 2, 1},
      {"a letter with H waiting acts as Up", {kPgDn, "xH"}, kSecond - 1, 1},
      {"a letter with Esc waiting does not end", {"a\x1b"}, 1, 0},
      {"a letter then an extended key: neither acts", {"a" + kPgDn}, 1, 0},
      {"Down", {kDown}, 2, 1},
      {"Down at the last top line does nothing", {kEnd, kDown}, kLastTop, 0},
      {"Down from a row above the end shows the last screen", {kEnd, kUp, kDown}, kLastTop, 1},
      {"Up at 1 does nothing", {kUp}, 1, 0},
      {"Up from 2", {kDown, kUp}, 1, 1},
      {"a burst of three Downs", {kDown + kDown + kDown}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerRun run(c.bursts);
    EXPECT_FALSE(run.ended_by_script);
    EXPECT_EQ(run.top, c.top);
    EXPECT_EQ(run.last_pass_writes(), static_cast<std::uint64_t>(c.writes));
    EXPECT_TRUE(holds(text_area(run.at_last_wait, c.top)));
    EXPECT_TRUE(holds(bar(run.at_last_wait, 1, kTitle)));
    EXPECT_TRUE(holds(bar(run.at_last_wait, 25, kStatus)));
    // page_loop puts the cursor here before it reads a key, whatever the last key did.
    EXPECT_EQ(run.cursor_col, 1);
    EXPECT_EQ(run.cursor_row, 25);
  }
}

// The scan code behind Esc acts before the loop ends. PgUp's code changes top_line but no pass
// follows, so drawn_top stays on the second page. Up's code scrolls and leaves the 24-row window
// set, so the closing clear does not reach row 25; at the top line scroll_up_one returns before
// setting that window. Down's code restores the full window itself.
TEST(Viewer, WaysToEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> bursts;  // the last one ends the program
    int top_after;
    int drawn_after;       // the top line the text area was last drawn for
    bool status_bar_kept;  // the closing clear blanked rows 1..24 only
  };
  const std::vector<Case> cases = {
      {"Esc alone", {"\x1b"}, 1, 1, false},
      {"Esc with PgUp's code waiting: acted on, never drawn",
       {kPgDn, "\x1bI"},
       1,
       top_after_pages(1),
       false},
      {"Esc with Up's code waiting scrolls, then clears 1..24",
       {kPgDn, "\x1bH"},
       top_after_pages(1) - 1,
       top_after_pages(1) - 1,
       true},
      {"Esc with Up's code at the top", {"\x1bH"}, 1, 1, false},
      {"Esc with Down's code waiting", {"\x1bP"}, 2, 2, false},
      {"Esc then an extended key: the 0 does nothing", {"\x1b" + kPgDn}, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerRun run(c.bursts, false);
    EXPECT_FALSE(run.ended_by_script);
    // The globals still hold the finished run's values, as viewer_reset is called only at the
    // start of a run.
    EXPECT_EQ(top_line, c.top_after);
    EXPECT_EQ(drawn_top, c.drawn_after);
    const con::Screen& s = run.at_end;
    EXPECT_TRUE(holds(blank_rows(s, 1, 24)));
    if (c.status_bar_kept) {
      EXPECT_TRUE(holds(bar(s, 25, kStatus)));
    } else {
      EXPECT_TRUE(holds(blank_rows(s, 25, 25)));
    }
    EXPECT_EQ(s.cursor_col(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
  }
}

// Bytes as a terminal sends them, all in one read. A lone ESC behind a letter is a byte
// waiting behind it, even before it is known to be the Esc key, so it never ends the program.
TEST(Viewer, TerminalBytesInOneRead) {
  struct Case {
    const char* name;
    std::string bytes;
    int top;
    bool kitty = false;  // from a terminal with the kitty keyboard protocol on
  };
  // A terminal sequence has to come out as the same byte pair a PC key gives, so "\x1b[B" moves
  // down one row like 0 and 80. In the kitty modifier field, 129 is 1 plus 128 for Num Lock, which
  // must not hide the arrow.
  const Case cases[] = {
      {"a letter, then a lone ESC: not the end", "a\x1b", 1},
      {"a letter, then PgDn: neither acts", "a\x1b[6~", 1},
      {"a letter, then Down's scan code", "xP", 2},
      {"Down", "\x1b[B", 2},
      {"PgDn, PgDn", "\x1b[6~\x1b[6~", top_after_pages(2)},
      {"kitty: a letter, then Esc: not the end", "a\x1b[27u", 1, true},
      {"kitty: Down with Num Lock on", "\x1b[1;129B", 2, true},
      {"kitty: the keypad's PageDown", "\x1b[57422u", top_after_pages(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con::Script script;
    script.terminal_bytes = true;
    script.kitty_keys = c.kitty;
    script.steps = {{c.bytes, 0}, {"\x1b", 1000}};
    std::int16_t top_at_wait = 0;
    script.on_wait = [&] {
      // The second wait follows the bytes under test and precedes the Esc that ends the run.
      if (script.waits == 2) top_at_wait = top_line;
    };
    viewer_reset();
    {
      con::ScriptedConsole console(script);
      viewer_main();
    }
    EXPECT_FALSE(script.stuck) << "the decoder let its deadline pass undecided";
    // One wait before the bytes and one before Esc; a count of 1 would mean the bytes themselves
    // ended the viewer.
    EXPECT_EQ(script.waits, 2u) << "the program ended before the last key";
    EXPECT_FALSE(script.overrun);
    EXPECT_EQ(top_at_wait, c.top);
  }
}

// Any mix of one-row and page moves leaves the text area as a full redraw at the same top
// line would, with both bars untouched.
TEST(Viewer, OneRowScrollsMatchAFullRedraw) {
  const std::string keys[] = {kUp, kDown, kPgUp, kPgDn, kHome, kEnd};
  // mt19937 gives the same sequence for a seed everywhere, so a failing seed can be replayed.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay: this test, this seed)");
    std::mt19937 rng(seed);
    std::vector<std::string> bursts;
    // A random start: some pages down, then some rows.
    for (int i = static_cast<int>(rng() % 22); i > 0; --i) bursts.push_back(kPgDn);
    // Up to 29 single rows, so that the start need not fall on a page boundary.
    for (int i = static_cast<int>(rng() % 30); i > 0; --i)
      bursts.push_back(rng() % 2 ? kDown : kUp);
    for (int i = 0; i < 150; ++i) {
      const unsigned pick = static_cast<unsigned>(rng() % 20);
      // Picks 0 to 7 give Down and 8 to 15 give Up, so at least 16 in 20 keys exercise the
      // scrolls.
      bursts.push_back(pick < 8 ? kDown : pick < 16 ? kUp : keys[pick % 6]);
    }
    con::Script script;
    for (auto& b : bursts) script.steps.push_back({b, 0});
    script.steps.push_back({"\x1b", 0});
    bool ok = true;
    script.on_wait = [&] {
      // After the first fault the later waits are skipped, so a seed reports the key that broke
      // the screen and not the ones that follow it.
      if (!ok) return;
      const con::Screen& s = con::screen();
      screen_checks::Fault f = text_area(s, top_line);
      if (!f) f = bar(s, 1, kTitle);
      if (!f) f = bar(s, 25, kStatus);
      // The rows may be right while drawn_top is not; the next pass would then redraw without need
      // or miss a redraw.
      if (!f && drawn_top != top_line) f = "drawn for top line " + std::to_string(drawn_top);
      if (f) {
        ok = false;
        // The first wait precedes any key, so waits - 1 is the number of keys handled so far.
        ADD_FAILURE() << "after key " << script.waits - 1 << ", top line " << top_line << ": "
                      << *f;
      }
    };
    viewer_reset();
    {
      con::ScriptedConsole console(script);
      viewer_main();
    }
    EXPECT_TRUE(ok);
  }
}

}  // namespace
