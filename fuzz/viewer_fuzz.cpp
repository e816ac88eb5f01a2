// Terminal bytes of any kind, cut into bursts with the clock moving between them, go through the
// key decoder into the viewer and the screen model. Whenever the viewer waits for a key, the
// screen must be exactly what it promises: the text area as a full redraw at the top line would
// leave it, both bars untouched, the cursor parked on row 25, and memory no larger than at the
// start. After the loop the closing clear must have blanked the window the last pass left.
//
// Each input runs twice: as a legacy terminal sends it, and with the kitty keyboard protocol on.
//
// An input is a run of records: [burst length][milliseconds before the burst][burst bytes]; a
// short last record takes what is left. The clock steps let the fuzzer cut a sequence on either
// side of the Esc timeout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/model.h"
#include "console/terminal/keys.h"
#include "tests/support/guide_facts.h"
#include "tests/support/screen_checks.h"
#include "tests/support/scripted_keys.h"
#include "viewer/viewer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VIEWER_FUZZ_HEAP 1
#endif
#endif

namespace {

using con::Screen;

// Everything the run allocates is a few decoded keys at a time; a growing heap means something
// is piling up.
constexpr std::size_t kHeapSlack = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "viewer_fuzz: %s (top line %d, drawn %d, keys %d/%d)\n", what.c_str(),
               top_line, drawn_top, key_char, key_ext);
  std::abort();
}

// A finding when the screen differs from what it must show.
void check(const screen_checks::Fault& f) {
  if (f) fail(*f);
}

std::size_t heap_now() {
#ifdef VIEWER_FUZZ_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return 0;
#endif
}

void check_wait(std::size_t heap_at_start) {
  if (top_line < 1 || top_line > guide_facts::kLastTop) fail("top line out of range");
  if (drawn_top != top_line) fail("waiting with the text area drawn for another top line");
  const Screen& s = con::screen();
  if (!(s.window() == con::Rect{})) fail("waiting inside a narrowed window");
  if (s.cursor_col() != 1 || s.cursor_row() != 25) fail("cursor not parked at column 1 of row 25");
  check(screen_checks::bar(s, 1, guide_facts::kTitle));
  check(screen_checks::bar(s, 25, guide_facts::kStatus));
  check(screen_checks::text_area(s, top_line));
  if (heap_now() > heap_at_start + kHeapSlack) fail("memory grows while keys are read");
}

// Only the Up scroll of the last pass (a 72 behind Esc, not at the top) leaves the 24-row window,
// and then the status bar survives the closing clear.
void check_end() {
  const Screen& s = con::screen();
  if (key_char != 27) fail("the loop ended without Esc");
  const bool narrowed = s.window() == con::Rect{1, 1, 80, 24};
  if (!narrowed && !(s.window() == con::Rect{})) fail("ended in an unexpected window");
  // With 72 behind Esc a top line above 1 after the pass means the scroll ran.
  if (narrowed ? key_ext != 72 : key_ext == 72 && top_line > 1) {
    fail("the window left for the closing clear does not match the last key");
  }
  if (s.cursor_col() != 1 || s.cursor_row() != 1) fail("cursor not at the window's top-left");
  check(screen_checks::blank_rows(s, 1, narrowed ? 24 : 25));
  if (narrowed) check(screen_checks::bar(s, 25, guide_facts::kStatus));
}

// The decoder on its own, never drained: whatever arrives, it holds at most two bytes for each
// byte fed, so the reader's memory follows what it reads and nothing more. It knows the key
// strings of an entry too (SCO's, a keypad's, an 8-bit form), so that they are met as well.
void check_decoder(const con::Script& script) {
  con::KeyDecoder d;
  d.set_kitty_keys(script.kitty_keys);
  d.name_key("\x1b[G", con::pc::Nav::kPgDn);
  d.name_key("\x1b[I", con::pc::Nav::kPgUp);
  d.name_key("\x1bOq", con::pc::Nav::kEnd);
  d.name_key("\2336~", con::pc::Nav::kPgDn);  // 8-bit CSI, 6 ~
  std::int64_t clock = 0;
  std::size_t fed = 0;
  for (const con::ScriptStep& s : script.steps) {
    clock += s.advance_ms;
    d.tick(clock);
    d.feed(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size(), clock);
    fed += s.bytes.size();
    if (d.queued() > 2 * fed) fail("the key decoder holds more than two bytes per byte fed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  con::Script script;
  script.terminal_bytes = true;
  for (std::size_t at = 0; at < size;) {
    const std::size_t len = data[at];
    const int ms = at + 1 < size ? data[at + 1] : 0;
    at += 2;
    if (at > size) at = size;
    const std::size_t take = len < size - at ? len : size - at;
    script.steps.push_back({std::string(reinterpret_cast<const char*>(data + at), take), ms});
    at += take;
  }
  script.steps.shrink_to_fit();
  // Each input as a legacy terminal sends it, and as one with the kitty keyboard protocol on.
  for (const bool kitty : {false, true}) {
    script.kitty_keys = kitty;
    script.waits = 0;
    script.overrun = false;
    check_decoder(script);
    const std::size_t heap_at_start = heap_now();
    script.on_wait = [heap_at_start] { check_wait(heap_at_start); };
    viewer_reset();
    con::ScriptedConsole console(script);
    viewer_main();
    check_end();
  }
  return 0;
}
