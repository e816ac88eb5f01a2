/*
 * Feeds hand-built console key events to append_pc_bytes and compares the bytes that come out with
 * the PC codes expected. Each table row pairs one event with its bytes, and a fresh queue per
 * event keeps the rows independent, so their order doesn't matter.
 */
#include "console/windows/winkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace con {
namespace {

using namespace winkey;

std::vector<int> bytes_of(const ConsoleKeyEvent& e) {
  std::deque<unsigned char> out;
  // The queue starts empty, so an event that appends nothing gives an empty vector.
  append_pc_bytes(e, out);
  return {out.begin(), out.end()};
}

ConsoleKeyEvent key(std::uint16_t vk, std::uint16_t scan, char16_t ch = 0,
                    std::uint32_t state = 0) {
  // Filled by position, so this must follow the field order of ConsoleKeyEvent. The mapping never
  // reads the scan code: F12 gives 134 from its virtual key (0x7B - 0x70 = 11), not from the 88
  // passed here.
  return {true, 1, vk, scan, ch, state};
}

TEST(ConsoleKeys, EventsBecomePcBytes) {
  const struct {
    const char* what;
    // Rows that need a release or a repeat count other than 1 spell out the whole event, since
    // key() fixes both.
    ConsoleKeyEvent event;
    // Empty when the key yields no bytes: Alt with ';' carries a character, but the Alt branch
    // returns before the character is looked at. AltGr-Q has Ctrl set too, skips that branch and
    // yields '@'.
    std::vector<int> want;
  } cases[] = {
      {"Up", key(kUp, 72, 0, kEnhanced), {0, 72}},
      {"Down", key(kDown, 80, 0, kEnhanced), {0, 80}},
      {"PageUp", key(kPrior, 73, 0, kEnhanced), {0, 73}},
      {"PageDown", key(kNext, 81, 0, kEnhanced), {0, 81}},
      {"Home", key(kHome, 71, 0, kEnhanced), {0, 71}},
      {"End", key(kEnd, 79, 0, kEnhanced), {0, 79}},
      {"keypad 3 without Num Lock", key(kNext, 81), {0, 81}},
      {"keypad 3 with Num Lock", key(0x63, 81, u'3', kNumLock), {'3'}},
      {"Shift-PageDown", key(kNext, 81, 0, kShift | kEnhanced), {0, 81}},
      {"Ctrl-PageDown", key(kNext, 81, 0, kLeftCtrl | kEnhanced), {0, 118}},
      {"Ctrl-Alt-Home", key(kHome, 71, 0, kLeftCtrl | kLeftAlt | kEnhanced), {0, 119}},
      {"Alt-Up", key(kUp, 72, 0, kLeftAlt | kEnhanced), {0, 152}},
      {"Delete", key(kDelete, 83, 0, kEnhanced), {0, 83}},
      {"Esc, as Windows gives it", key(kEscape, 1, 27), {27}},
      {"Esc, as Wine's console gives it", key(kEscape, 1, 0), {27}},
      {"Shift-Esc", key(kEscape, 1, 27, kShift), {27}},
      {"a", key('A', 30, u'a'), {'a'}},
      {"Shift-I", key('I', 23, u'I', kShift), {'I'}},
      {"Enter", key(kReturn, 28, u'\r'), {13}},
      {"Backspace", key(kBack, 14, 8), {8}},
      {"Ctrl-A", key('A', 30, 1, kLeftCtrl), {1}},
      {"Ctrl-Space", key(kSpace, 57, u' ', kRightCtrl), {0, 3}},
      {"Alt-X", key('X', 45, u'x', kLeftAlt), {0, 45}},
      {"Alt-1", key('1', 2, u'1', kLeftAlt), {0, 120}},
      {"F4", key(kF1 + 3, 62), {0, 62}},
      {"Shift-F1", key(kF1, 59, 0, kShift), {0, 84}},
      {"F12", key(kF12, 88), {0, 134}},
      {"Ctrl-F11", key(kF12 - 1, 87, 0, kRightCtrl), {0, 137}},
      {"Shift-Tab", key(kTab, 15, 0, kShift), {0, 15}},
      {"Tab", key(kTab, 15, u'\t'), {9}},
      {"AltGr-Q typing @", key('Q', 16, u'@', kRightAlt | kLeftCtrl), {'@'}},
      {"Alt with a key the PC has no code for", key(0xBA, 39, u';', kLeftAlt), {}},
      {"a letter beyond ASCII", key(0xDE, 40, u'\u00e4'), {}},
      {"Shift alone", key(0x10, 42, 0, kShift), {}},
      {"a key with no virtual key, as Wine gives unknown sequences", key(0, 0), {}},
      {"the release of a key", {false, 1, kNext, 81, 0, kEnhanced}, {}},
      {"the release of Alt typing a character", {false, 1, kMenu, 56, u'A', 0}, {'A'}},
      {"a held key, merged", {true, 3, kDown, 80, 0, kEnhanced}, {0, 80, 0, 80, 0, 80}},
      {"a repeat count of 0", {true, 0, kUp, 72, 0, 0}, {0, 72}},
  };
  // EXPECT rather than ASSERT, so one failing row doesn't hide those after it.
  for (const auto& c : cases) EXPECT_EQ(bytes_of(c.event), c.want) << c.what;
}

}  // namespace
}  // namespace con
