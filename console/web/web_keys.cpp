#include "console/web/web_keys.h"

#include "console/pc_keys.h"

namespace con::web {
namespace {

struct NamedKey {
  std::string_view key;
  pc::Nav nav;
};
// The grey keys and the keypad's with Num Lock off alike: the browser names both the same.
constexpr NamedKey kNav[] = {
    {"ArrowUp", pc::Nav::kUp},       {"ArrowDown", pc::Nav::kDown}, {"ArrowLeft", pc::Nav::kLeft},
    {"ArrowRight", pc::Nav::kRight}, {"Home", pc::Nav::kHome},      {"End", pc::Nav::kEnd},
    {"PageUp", pc::Nav::kPgUp},      {"PageDown", pc::Nav::kPgDn},  {"Insert", pc::Nav::kIns},
    {"Delete", pc::Nav::kDel},
};

struct ControlKey {
  std::string_view key;
  unsigned char byte;
};
constexpr ControlKey kControl[] = {{"Escape", pc::kEsc}, {"Enter", '\r'}, {"Backspace", '\b'}};

constexpr unsigned char kFirstPrintable = ' ';
constexpr unsigned char kLastPrintable = '~';

}  // namespace

int pc_bytes(std::string_view key, unsigned char out[kMaxKeyBytes]) {
  for (const NamedKey& n : kNav) {
    if (n.key == key) {
      out[0] = 0;
      out[1] = pc::nav_code(n.nav, false, false);
      return 2;
    }
  }
  for (const ControlKey& c : kControl) {
    if (c.key == key) {
      out[0] = c.byte;
      return 1;
    }
  }
  // A character the key types; beyond ASCII the PC's code page differs, so none.
  if (key.size() == 1) {
    const auto ch = static_cast<unsigned char>(key[0]);
    if (ch >= kFirstPrintable && ch <= kLastPrintable) {
      out[0] = ch;
      return 1;
    }
  }
  return 0;
}

}  // namespace con::web
