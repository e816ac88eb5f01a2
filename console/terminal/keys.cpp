#include "console/terminal/keys.h"

#include <algorithm>

#include "console/pc_keys.h"

namespace con {
namespace {

// ---- bytes, keys and their PC codes -----------------------------------------------------

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;  // also Ctrl-Z
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kEtx = 0x03;  // Ctrl-C
constexpr unsigned char kFs = 0x1C;   // Ctrl-backslash
static_assert(kEsc == pc::kEsc, "an ESC read alone is passed on as the PC's Esc key");

// Modifier bits as in xterm's parameter m, which is 1 + these.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;  // xterm's Meta, kitty's Super; the PC only has Alt
// kitty reports the lock keys among the modifiers; they change no key.
constexpr int kCapsLock = 64;
constexpr int kNumLock = 128;

enum class Key : unsigned char {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,  // F1..F12 follow in order
  kBackTab = static_cast<unsigned char>(kF1) + pc::kFunctionKeys,
};

static_assert(static_cast<int>(Key::kDel) == static_cast<int>(pc::Nav::kDel),
              "the navigation keys come in the order of the PC's table");

constexpr Key fkey(int index) {
  return static_cast<Key>(static_cast<int>(Key::kF1) + index);
}

// The PC's scan code for `key` with modifier bits `mods`, or 0 where the PC has none.
unsigned char scan_code(Key key, int mods) {
  const bool shift = (mods & kShift) != 0;
  const bool alt = (mods & (kAlt | kMeta)) != 0;
  const bool ctrl = (mods & kCtrl) != 0;
  if (key == Key::kBackTab) return ctrl || alt ? 0 : pc::kBackTab;
  if (key < Key::kF1) return pc::nav_code(static_cast<pc::Nav>(key), ctrl, alt);
  return pc::function_code(static_cast<int>(key) - static_cast<int>(Key::kF1), shift, ctrl, alt);
}

// Continuation bytes after a UTF-8 lead byte, judged by its shape alone: overlong forms and
// surrogates are dropped like every other non-ASCII character, and counting their continuation
// bytes keeps the 0x80..0x9F among them from passing for 8-bit controls.
unsigned char continuation_bytes(unsigned char lead) {
  if (lead < 0xC0 || lead >= 0xF8) return 0;
  return lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
}

// ---- what the parts of a sequence name --------------------------------------------------

// Modifier bits of xterm's and kitty's parameter m (0 and 1 mean none), the lock keys left out;
// -1 for Hyper, kitty's Meta and anything beyond.
int modifier_bits(std::uint32_t m) {
  if (m <= 1) return 0;
  if (m - 1 > 255) return -1;
  const int bits = static_cast<int>(m - 1) & ~(kCapsLock | kNumLock);
  return bits <= 15 ? bits : -1;
}

// Keys named by a final letter, with the modifier as "1;m", or alone as "m" (xterm's older form).
int letter_modifiers(int count, const std::uint32_t* v) {
  if (count == 0) return 0;
  if (count == 1) return modifier_bits(v[0]);
  if (count == 2 && v[0] <= 1) return modifier_bits(v[1]);
  return -1;
}

// The keys named by a final letter: xterm's cursor keys, Home and End, and F1..F4.
bool letter_key(unsigned char f, Key& key) {
  struct Letter {
    unsigned char final_byte;
    Key key;
  };
  static constexpr Letter kLetters[] = {
      {'A', Key::kUp},  {'B', Key::kDown}, {'C', Key::kRight}, {'D', Key::kLeft}, {'H', Key::kHome},
      {'F', Key::kEnd}, {'P', fkey(0)},    {'Q', fkey(1)},     {'R', fkey(2)},    {'S', fkey(3)},
  };
  for (const Letter& l : kLetters) {
    if (l.final_byte == f) {
      key = l.key;
      return true;
    }
  }
  return false;
}

// rxvt's Shift (CSI a..d) and Ctrl (SS3 a..d) arrows.
bool rxvt_arrow(unsigned char f, Key& key) {
  if (f < 'a' || f > 'd') return false;
  static constexpr Key kArrow[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
  key = kArrow[f - 'a'];
  return true;
}

// The key of a VT220-style "CSI n ~". rxvt numbers its Shift-F3..F10 as F13..F20 (25..34), so
// they come with Shift; 23 and 24 are F11 and F12 as xterm and the Linux console have them.
bool numbered_key(int n, Key& key, int& mods) {
  mods = 0;
  switch (n) {
    case 1:
    case 7:
      key = Key::kHome;
      return true;
    case 2:
      key = Key::kIns;
      return true;
    case 3:
      key = Key::kDel;
      return true;
    case 4:
    case 8:
      key = Key::kEnd;
      return true;
    case 5:
      key = Key::kPgUp;
      return true;
    case 6:
      key = Key::kPgDn;
      return true;
    case 23:
      key = fkey(10);
      return true;
    case 24:
      key = fkey(11);
      return true;
    default:
      break;
  }
  if (n >= 11 && n <= 15)
    key = fkey(n - 11);
  else if (n >= 17 && n <= 21)
    key = fkey(n - 12);
  else if (n == 25 || n == 26)
    key = fkey(n - 23);
  else if (n == 28 || n == 29)
    key = fkey(n - 24);
  else if (n >= 31 && n <= 34)
    key = fkey(n - 25);
  else
    return false;
  if (n >= 25) mods = kShift;
  return true;
}

// The byte a terminal without the protocol sends for Ctrl with this ASCII key (kitty's table of
// the legacy mapping); keys it leaves alone come back unchanged.
unsigned char ctrl_byte(unsigned char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<unsigned char>(ch - 'a' + 1);
  switch (ch) {
    case ' ':
    case '@':
    case '2':
      return 0;
    case '[':
    case '3':
      return kEsc;
    case '\\':
    case '4':
      return kFs;
    case ']':
    case '5':
      return 29;
    case '^':
    case '6':
    case '~':
      return 30;
    case '_':
    case '/':
    case '7':
      return 31;
    case '?':
    case '8':
      return 0x7F;
    default:
      return ch;
  }
}

// kitty's own codes for the keypad, in the order of its table.
constexpr std::uint32_t kKpFirst = 57399;  // KP_0 .. KP_9, then the operators and KP_ENTER
constexpr std::uint32_t kKpEnter = 57414;
constexpr std::uint32_t kKpNavFirst = 57417;  // KP_LEFT .. KP_DELETE
constexpr std::uint32_t kKpBegin = 57427;     // the middle key without Num Lock: no PC code
constexpr char kKpText[] = "0123456789./*-+\r=,";
constexpr Key kKpNav[] = {Key::kLeft, Key::kRight, Key::kUp,  Key::kDown, Key::kPgUp,
                          Key::kPgDn, Key::kHome,  Key::kEnd, Key::kIns,  Key::kDel};

}  // namespace

// ---- the decoder's clock and queue ------------------------------------------------------

void KeyDecoder::feed(const unsigned char* data, std::size_t n, std::int64_t now_ms) {
  if (n == 0) {
    tick(now_ms);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) step(data[i]);
  last_ms_ = now_ms;
}

void KeyDecoder::tick(std::int64_t now_ms) {
  if (state_ != State::kGround && now_ms >= deadline()) expire();
}

std::int64_t KeyDecoder::deadline() const {
  return state_ == State::kGround ? -1 : std::max(last_ms_ + esc_wait_, hold_until_);
}

bool KeyDecoder::undecided() const {
  switch (state_) {
    case State::kEsc:
    case State::kStringEsc:  // the Esc key, unless a backslash comes to end the string
      return true;
    case State::kCsi:
      if (c1_ || bad_ || inter_ != 0) return false;
      if (params_.marker != 0) return alt_;  // a reply; only an Esc before it can come out
      return !params_.stray && (!params_.colon || kitty_);
    case State::kSs3:
      return !c1_ && !bad_;
    case State::kLinuxFn:
      return !c1_;
    case State::kString:
      // Only the bare introducer can still be Alt with its letter (or an Esc before it).
      return !c1_ && fresh_ && (alt_ || pc::alt_code(intro_) != 0);
    default:
      return false;  // strings past their introducer, mouse reports, UTF-8 tails
  }
}

KeyDecoder::Break KeyDecoder::take_break() {
  for (const Break b : {Break::kInterrupt, Break::kQuit, Break::kSuspend}) {
    const unsigned char bit = static_cast<unsigned char>(1u << static_cast<int>(b));
    if ((breaks_ & bit) != 0) {
      breaks_ = static_cast<unsigned char>(breaks_ & ~bit);
      return b;
    }
  }
  return Break::kNone;
}

unsigned char KeyDecoder::pop() {
  const unsigned char b = out_.front();
  out_.pop_front();
  return b;
}

void KeyDecoder::emit_extended(unsigned char scan) {
  if (scan == 0) return;
  emit(0);
  emit(scan);
}

// ---- keys the terminal's entry names ----------------------------------------------------

void KeyDecoder::name_key(std::string_view bytes, pc::Nav key) {
  if (bytes.empty() || bytes.size() > kEntryKeyBytes || entries_ == kEntryKeys) return;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc && (first < 0x80 || first >= 0xA0)) return;
  EntryKey& e = entry_[entries_++];
  std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
  e.len = bytes.size();
  e.key = key;
}

// An ESC, or an 8-bit control read on its own, starts a sequence afresh.
void KeyDecoder::note_sequence_byte(unsigned char b) {
  if (b == kEsc || (state_ == State::kGround && b >= 0x80 && b < 0xA0)) seq_len_ = 0;
  if (seq_len_ < kEntryKeyBytes) {
    seq_[seq_len_] = b;
  }
  if (seq_len_ <= kEntryKeyBytes) ++seq_len_;
}

// Sequences that may spell a key: after ESC, CSI, SS3 and the Linux console's ESC [ [.
bool KeyDecoder::ends_sequence(State before, State after) {
  if (after != State::kGround) return false;
  return before == State::kEsc || before == State::kCsi || before == State::kSs3 ||
         before == State::kLinuxFn;
}

void KeyDecoder::entry_key() {
  if (seq_len_ > kEntryKeyBytes) return;
  for (std::size_t i = 0; i < entries_; ++i) {
    const EntryKey& e = entry_[i];
    if (e.len == seq_len_ && std::equal(e.bytes.begin(), e.bytes.begin() + e.len, seq_.begin())) {
      emit_extended(scan_code(static_cast<Key>(e.key), alt_ ? kAlt : 0));
      return;
    }
  }
}

// ---- bytes on their own, and escapes ----------------------------------------------------

void KeyDecoder::step(unsigned char b) {
  note_sequence_byte(b);
  const State before = state_;
  const std::size_t emitted = out_.size();
  dispatch(b);
  if (entries_ > 0 && out_.size() == emitted && ends_sequence(before, state_)) entry_key();
}

void KeyDecoder::dispatch(unsigned char b) {
  switch (state_) {
    case State::kGround:
      ground(b);
      break;
    case State::kEsc:
      escape(b);
      break;
    case State::kCsi:
      csi(b);
      break;
    case State::kSs3:
      ss3(b);
      break;
    case State::kLinuxFn:
      linux_fn(b);
      break;
    case State::kMouse:
      // Each byte of an X10 report is a value plus 32, so an ESC is none of them: the report
      // was cut short, and the ESC is read afresh (the Esc key, or a sequence's start).
      if (b == kEsc) {
        state_ = State::kGround;
        ground(b);
      } else if (--mouse_left_ == 0) {
        state_ = State::kGround;
      }
      break;
    case State::kString:
      in_string(b);
      break;
    case State::kStringEsc:
      in_string_esc(b);
      break;
    case State::kUtf8:
      utf8(b);
      break;
  }
}

void KeyDecoder::emit_plain(unsigned char b) {
  if (b == 0) {
    // Ctrl-Space (Ctrl-@) is an extended key on the PC.
    emit(0);
    emit(pc::kCtrlAt);
  } else if (b == '\n') {
    emit('\r');  // Ctrl-J, and Enter on terminals that send LF
  } else if (b == 0x7F) {
    emit(8);
  } else {
    emit(b);
  }
}

// A key as a terminal without the protocol sends it: the byte, with ESC before it for Alt.
void KeyDecoder::emit_text(unsigned char b, bool alt) {
  if (!alt) {
    emit_plain(b);
  } else if (b == kEsc) {
    emit(kEsc);  // Alt-Esc, which the PC has no code for but Esc
  } else {
    emit_extended(pc::alt_code(b));
  }
}

void KeyDecoder::ground(unsigned char b) {
  if (b == kEsc) {
    state_ = State::kEsc;
    alt_ = false;
  } else if (b < 0x80) {
    emit_plain(b);
  } else if (b >= 0xC0) {
    cont_ = continuation_bytes(b);
    if (cont_ > 0) state_ = State::kUtf8;
  } else if (b < 0xA0) {
    // An 8-bit control: the introducers are ESC + (b - 0x40); their sequences are swallowed.
    alt_ = false;
    introduce(static_cast<unsigned char>(b - 0x40), true);
  }
  // 0xA0..0xBF here is a stray continuation byte.
}

bool KeyDecoder::introduce(unsigned char ch, bool c1) {
  State s;
  switch (ch) {
    case '[':
      s = State::kCsi;
      break;
    case 'O':
      s = State::kSs3;
      break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      s = State::kString;
      break;
    default:
      return false;
  }
  state_ = s;
  intro_ = ch;
  c1_ = c1;
  bad_ = false;
  fresh_ = true;
  osc_ = ch == ']';
  inter_ = 0;
  cont_ = 0;
  params_ = Params{};
  return true;
}

void KeyDecoder::escape(unsigned char b) {
  if (alt_) {
    // ESC ESC is rxvt's Alt only in front of a sequence; otherwise the first ESC was a key.
    if (introduce(b, false)) return;
    emit(kEsc);
    alt_ = false;
  }
  if (b == kEsc) {
    alt_ = true;
    return;
  }
  if (introduce(b, false)) return;
  state_ = State::kGround;
  if (b == kCan || b == kSub) return;
  if (b >= 0x80) {
    ground(b);  // Alt with a non-ASCII character has no PC code; the character is still consumed
    return;
  }
  emit_extended(pc::alt_code(b));
}

// ---- CSI and SS3 sequences --------------------------------------------------------------

// Inside CSI and SS3, C0 controls act without ending the sequence (ECMA-48, and xterm), which here
// means they are dropped; CAN and SUB cancel the sequence and ESC starts a new one.
bool KeyDecoder::control_in_sequence(unsigned char b) {
  if (b == kEsc) {
    state_ = State::kEsc;
    alt_ = false;
    return true;
  }
  if (b == kCan || b == kSub) {
    state_ = State::kGround;
    return true;
  }
  return b < 0x20 || b == 0x7F;
}

void KeyDecoder::push_param(unsigned char b) {
  Params& p = params_;
  if (p.bytes < UINT16_MAX) ++p.bytes;
  if (b >= '<') {
    if (p.bytes == 1) {
      p.marker = b;
    } else {
      p.stray = true;
    }
    return;
  }
  if (p.count == 0) p.count = 1;
  if (b == ';') {
    if (p.count < UINT8_MAX) ++p.count;
    p.sub = 0;
    return;
  }
  if (b == ':') {
    p.colon = true;
    if (p.sub < UINT8_MAX) ++p.sub;
    return;
  }
  std::uint32_t* v = nullptr;
  if (p.sub == 0 && p.count <= 3) {
    v = &p.v[p.count - 1];
  } else if (p.sub == 1 && p.count == 2) {
    v = &p.event;
  }
  if (v != nullptr) *v = std::min<std::uint32_t>(*v * 10 + (b - '0'), Params::kHuge);
}

// Numbers and ';' only, at most three fields, none absurdly large, as the legacy forms have them;
// an empty field is 0, xterm's default.
bool KeyDecoder::legacy_params() const {
  const Params& p = params_;
  if (p.marker != 0 || p.stray || p.colon) return false;  // replies, mouse, sub-parameters
  if (p.bytes > kMaxLegacyParamBytes || p.count > 3) return false;
  for (int i = 0; i < p.count; ++i) {
    if (p.v[i] > 9999) return false;
  }
  return true;
}

// rxvt ends its Shift forms of the numbered keys with '$' ("CSI 5 $"), which ECMA-48 makes an
// intermediate byte. Only a single number before it is taken as rxvt's key, so that replies such
// as DECRPM ("CSI ? 1 ; 2 $ y", "CSI 1 ; 2 $ y") still run to their final byte.
bool KeyDecoder::rxvt_dollar() const {
  const Params& p = params_;
  return inter_ == 0 && p.count == 1 && p.marker == 0 && !p.stray && !p.colon;
}

void KeyDecoder::csi(unsigned char b) {
  if (control_in_sequence(b)) return;
  const bool first = fresh_;
  fresh_ = false;
  if (b >= 0x80) {
    bad_ = true;
    return;
  }
  if (b >= 0x40) {
    state_ = State::kGround;
    if (first && b == '[') {
      state_ = State::kLinuxFn;
    } else if (first && b == 'M') {
      state_ = State::kMouse;
      mouse_left_ = 3;
    } else {
      finish_csi(b);
    }
    return;
  }
  if (b >= 0x30) {
    push_param(b);  // after an intermediate it is malformed; inter_ already keeps it from a key
    return;
  }
  if (b == '$' && rxvt_dollar()) {
    state_ = State::kGround;
    finish_csi(b);
    return;
  }
  if (inter_ < 255) ++inter_;
}

void KeyDecoder::finish_csi(unsigned char final_byte) {
  const Params& p = params_;
  if (p.marker != 0) {
    // Replies and mouse reports. No terminal puts Alt's ESC before them: that ESC was the Esc
    // key, typed before a reply that was read with it.
    if (alt_) emit(kEsc);
    if (p.marker == '?' && !bad_ && inter_ == 0) note_reply(final_byte);
    return;
  }
  if (c1_ || bad_ || inter_ != 0) return;
  if (final_byte == 'u') {
    if (kitty_) kitty_key();
    return;
  }
  if (!legacy_params()) return;
  Key key{};
  int mods = -1;
  if (final_byte == 'R') {
    // "CSI row ; col R" is the cursor position report, which xterm's Shift-F3 ("CSI 1 ; 2 R")
    // cannot be told from; as a report it must never become a key.
  } else if (final_byte == 'Z') {
    key = Key::kBackTab;
    mods = letter_modifiers(p.count, p.v);
  } else if (letter_key(final_byte, key)) {
    mods = letter_modifiers(p.count, p.v);
  } else if (rxvt_arrow(final_byte, key)) {
    if (p.count == 0) mods = kShift;
  } else if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
    int implied = 0;
    if (p.count >= 1 && p.count <= 2 && numbered_key(p.v[0], key, implied)) {
      const int m = p.count == 2 ? modifier_bits(p.v[1]) : 0;
      // rxvt's finals: '^' Ctrl, '$' Shift, '@' Ctrl-Shift.
      const int rxvt = final_byte == '^'   ? kCtrl
                       : final_byte == '$' ? kShift
                       : final_byte == '@' ? kCtrl | kShift
                                           : 0;
      if (m >= 0) mods = m | implied | rxvt;
    }
  }
  if (mods < 0) return;
  emit_extended(scan_code(key, mods | (alt_ ? kAlt : 0)));
}

void KeyDecoder::ss3(unsigned char b) {
  if (control_in_sequence(b)) return;
  fresh_ = false;
  if (b >= 0x80) {
    bad_ = true;
    return;
  }
  if (b >= 0x30 && b <= 0x3F) {
    push_param(b);
    return;
  }
  state_ = State::kGround;
  finish_ss3(b);
}

void KeyDecoder::finish_ss3(unsigned char final_byte) {
  if (c1_ || bad_ || !legacy_params()) return;
  const Params& p = params_;
  Key key{};
  int mods = -1;
  if (letter_key(final_byte, key)) {
    mods = letter_modifiers(p.count, p.v);  // "SS3 m P" is how older xterms send a modified F1
  } else if (final_byte == 'w' && p.count == 0) {
    key = Key::kEnd;  // PuTTY's End in its rxvt mode (whose Home is CSI H)
    mods = 0;
  } else if (rxvt_arrow(final_byte, key)) {
    if (p.count == 0) mods = kCtrl;
  }
  if (mods < 0) return;
  emit_extended(scan_code(key, mods | (alt_ ? kAlt : 0)));
}

// ---- replies, and kitty's keys ----------------------------------------------------------

void KeyDecoder::note_reply(unsigned char final_byte) {
  if (final_byte == 'u') {
    replies_.keyboard_flags = true;
    if (!replies_.da1) replies_.flags_before_da1 = true;
  } else if (final_byte == 'c') {
    replies_.da1 = true;
  }
}

// "CSI code ; modifiers u", with sub-fields (alternate keys, the event type) and a third field
// (text) that change nothing here. The keys come out as their legacy forms would have them.
void KeyDecoder::kitty_key() {
  const Params& p = params_;
  if (p.stray || p.count == 0 || p.count > 3) return;
  if (p.event == 3) return;  // a release: only ever sent when asked for, and never a key
  const int bits = modifier_bits(p.count >= 2 ? p.v[1] : 0);
  if (bits < 0) return;
  const int mods = bits | (alt_ ? kAlt : 0);
  const bool shift = (mods & kShift) != 0;
  const bool alt = (mods & (kAlt | kMeta)) != 0;
  const bool ctrl = (mods & kCtrl) != 0;
  const std::uint32_t code = p.v[0];
  switch (code) {
    case kEsc:
      emit(kEsc);  // with any modifiers: the PC has no other code for it
      return;
    case '\r':
    case kKpEnter:
      emit_text('\r', alt);
      return;
    case '\t':
      if (shift && !alt) {
        emit_extended(scan_code(Key::kBackTab, 0));
      } else if (!alt) {
        emit('\t');
      }
      return;
    case 0x7F:
      emit_text(0x7F, alt);  // Backspace; Ctrl-Backspace is 8 as well
      return;
    default:
      break;
  }
  if (code >= kKpFirst && code < kKpNavFirst) {
    emit_text(static_cast<unsigned char>(kKpText[code - kKpFirst]), alt);
    return;
  }
  if (code >= kKpNavFirst && code < kKpBegin) {
    emit_extended(scan_code(kKpNav[code - kKpNavFirst], mods));
    return;
  }
  if (code < 0x20 || code >= 0x7F) return;  // other keys, and text the PC cannot type
  auto b = static_cast<unsigned char>(code);
  if (ctrl) {
    b = ctrl_byte(b);
    if (b == kEtx || b == kFs || b == kSub) {
      // The bytes the line discipline turns into SIGINT, SIGQUIT and SIGTSTP: as a plain Ctrl
      // key they do that still; with other modifiers they never reached the program.
      if (mods == kCtrl) {
        const Break brk = b == kEtx ? Break::kInterrupt : b == kFs ? Break::kQuit : Break::kSuspend;
        breaks_ = static_cast<unsigned char>(breaks_ | 1u << static_cast<int>(brk));
      }
      return;
    }
  } else if (shift && b >= 'a' && b <= 'z') {
    b = static_cast<unsigned char>(b - 'a' + 'A');
  }
  emit_text(b, alt);
}

// ---- the Linux console's function keys, strings, UTF-8 ----------------------------------

void KeyDecoder::linux_fn(unsigned char b) {
  if (control_in_sequence(b)) return;
  state_ = State::kGround;
  if (!c1_ && b >= 'A' && b <= 'E') emit_extended(scan_code(fkey(b - 'A'), alt_ ? kAlt : 0));
}

void KeyDecoder::in_string(unsigned char b) {
  if (b == kEsc) {
    state_ = State::kStringEsc;
    return;
  }
  if (b == kCan || b == kSub || (b == kBel && osc_)) {
    state_ = State::kGround;
    return;
  }
  fresh_ = false;
  if (b >= 0x80 && b < 0xC0 && cont_ > 0) {
    --cont_;  // a UTF-8 title may hold 0x9C as a continuation byte; that is not ST
    return;
  }
  if (b == 0x9C) {
    state_ = State::kGround;
    return;
  }
  cont_ = continuation_bytes(b);
}

void KeyDecoder::in_string_esc(unsigned char b) {
  if (b == '\\') {
    state_ = State::kGround;
    return;
  }
  // Any other escape cuts the string short and starts afresh, as in xterm.
  state_ = State::kEsc;
  alt_ = false;
  escape(b);
}

void KeyDecoder::utf8(unsigned char b) {
  if (b >= 0x80 && b < 0xC0) {
    if (--cont_ == 0) state_ = State::kGround;
    return;
  }
  state_ = State::kGround;  // the character was cut short; this byte is read on its own
  ground(b);
}

// ---- when the wait runs out -------------------------------------------------------------

void KeyDecoder::expire() {
  const State s = state_;
  state_ = State::kGround;
  // Also after ESC ESC (Alt-Esc, which the PC has no code for but Esc), and after an ESC
  // inside a string cut short: with no backslash behind it, that ESC was the key.
  if (s == State::kEsc || s == State::kStringEsc) {
    emit(kEsc);
    return;
  }
  // An introducer letter followed by silence was typed as Alt with that letter: Alt-O, Alt-P and
  // Alt-X have PC codes. With rxvt's Alt ESC in front, that first ESC was a key of its own.
  if ((s == State::kCsi || s == State::kSs3 || s == State::kString) && fresh_ && !c1_) {
    if (alt_) emit(kEsc);
    emit_extended(pc::alt_code(intro_));
  } else if (s == State::kCsi && alt_ && params_.marker != 0) {
    emit(kEsc);  // the Esc key before a reply cut short
  }
  // Anything else unfinished is dropped.
}

}  // namespace con
