// A browser's key events as the PC keyboard's byte stream: plain bytes, and 0 followed by a
// scan code for the navigation keys, the codes the PC's BIOS gives. A key comes by its
// KeyboardEvent.key name, so the mapping is tested on any system. Keys with Ctrl, Alt or Meta
// are the browser's shortcuts and are not given here; Tab moves the focus, as on any page.
#pragma once

#include <string_view>

namespace con::web {

// The most bytes one key gives.
inline constexpr int kMaxKeyBytes = 2;

// The PC bytes of the key named `key` into `out`, their count returned: 0 when the PC has no
// code for it, so the browser keeps the key.
int pc_bytes(std::string_view key, unsigned char out[kMaxKeyBytes]);

}  // namespace con::web
