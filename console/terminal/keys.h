// The key decoder: the bytes a Linux terminal sends become the PC keyboard's byte stream (plain
// bytes, and 0 followed by a scan code for extended keys). It is fed bytes and a clock and knows
// nothing of file descriptors or terminfo, so the Esc timing is exact and testable.
//
// Every escape sequence is consumed whole, known or not; only the keys the PC has a code for come
// out. Memory is fixed whatever arrives, apart from the queue of decoded bytes, which the caller
// drains: it gains at most two bytes for each byte fed.
//
// Terminals with kitty's keyboard protocol are understood once asked for (set_kitty_keys): Esc,
// Alt and Ctrl with a key, and the keypad, then arrive as "CSI code ; modifiers u". The replies
// that tell such a terminal from others are recognised at any time and never become keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "console/pc_keys.h"

namespace con {

class KeyDecoder {
 public:
  // A lone Esc is told from the start of a sequence by this much silence after it (the Esc
  // wait); any unfinished sequence is also abandoned (swallowed) after this much silence. The
  // terminal layer chooses the wait for the link the keys come over.
  static constexpr int kDefaultEscWaitMs = 40;
  void set_esc_wait(int ms) { esc_wait_ = ms; }
  // Until `until_ms`, silence decides nothing: a reply the terminal owes may still be on its
  // way, split on the wire, and its ESC must not become the Esc key meanwhile. -1: no hold.
  void hold_until(std::int64_t until_ms) { hold_until_ = until_ms; }

  // Decodes `n` bytes read at time `now_ms` (a monotonic clock in milliseconds). Bytes found
  // waiting carry on whatever is pending however late they are read: a reader that was busy or
  // stopped must not turn the ESC of a key that came meanwhile into the Esc key. Only a look that
  // finds nothing is silence, so feeding no bytes is the same as tick(now_ms).
  void feed(const unsigned char* data, std::size_t n, std::int64_t now_ms);
  // A look at `now_ms` found nothing waiting: a pending lone Esc becomes 27, an unfinished
  // sequence is dropped (or is Alt with its introducer letter), once the Esc wait has passed
  // since its last byte and no hold is on.
  void tick(std::int64_t now_ms);
  // The time at which tick() would change something, or -1 when nothing is pending.
  std::int64_t deadline() const;
  // The pending bytes may still become a key, by more bytes or by silence: a lone ESC, ESC ESC,
  // ESC [ 1 ; 5 and the like. A sequence that can only end as nothing (a terminal's reply or
  // string, a mouse report, 8-bit controls) does not count.
  bool undecided() const;

  // The terminal's entry names `bytes` as `key`'s string. A sequence that ends as nothing here
  // (a form this decoder does not know) and is exactly those bytes comes out as that key; a
  // known form keeps its meaning whatever the entry says, and a string that never ends a
  // sequence by itself (a lone ESC, the start of a longer form) is decided as without it. The
  // first string given for a sequence holds. Strings that start with no ESC or 8-bit control
  // are every one some key already, and longer ones than kEntryKeyBytes are left out.
  void name_key(std::string_view bytes, pc::Nav key);
  static constexpr std::size_t kEntryKeyBytes = 16;
  static constexpr std::size_t kEntryKeys = 16;

  bool ready() const { return !out_.empty(); }
  unsigned char pop();  // precondition: ready()
  std::size_t queued() const { return out_.size(); }

  // Decodes kitty's "CSI code ; modifiers u" keys: on once the terminal has been asked for its
  // disambiguated keys ("CSI > 1 u"). Off, those sequences are swallowed like any unknown one.
  void set_kitty_keys(bool on) { kitty_ = on; }

  // Replies to the start-up queries "CSI ? u" and "CSI c", as they have come so far. Once `da1`
  // is set the answer is known: the protocol is there exactly when `flags_before_da1` is.
  struct Replies {
    bool keyboard_flags = false;    // a "CSI ? flags u" reply came
    bool flags_before_da1 = false;  // ... and before the first DA1 reply
    bool da1 = false;               // a primary device attributes reply "CSI ? n ; ... c" came
  };
  const Replies& replies() const { return replies_; }

  // With kitty's keys Ctrl-C, Ctrl-\ and Ctrl-Z reach the program as sequences instead of the
  // bytes the line discipline turns into signals; they are reported here, never as key bytes.
  // Each call takes one pending break, the ending ones first.
  enum class Break : unsigned char { kNone, kInterrupt, kQuit, kSuspend };
  Break take_break();

 private:
  enum class State : unsigned char {
    kGround,
    kEsc,        // after ESC (a second ESC makes it rxvt's Alt prefix)
    kCsi,        // ESC [ or 8-bit CSI
    kSs3,        // ESC O or 8-bit SS3
    kLinuxFn,    // ESC [ [ : the Linux console's F1..F5, one more byte to come
    kMouse,      // CSI M : an X10 mouse report's three raw bytes
    kString,     // OSC, DCS, SOS, PM, APC: content up to the string terminator
    kStringEsc,  // ESC inside a string: ST if a backslash follows
    kUtf8,       // continuation bytes of a non-ASCII character
  };
  // The parameters of a sequence, parsed as its bytes come: fields split by ';', sub-fields by
  // ':'. Kept are the first sub-field of the first three fields and the second of the second
  // (kitty's event type); numbers saturate, so memory is fixed however long a sequence runs.
  struct Params {
    static constexpr std::uint32_t kHuge = 10'000'000;  // every larger number
    std::uint32_t v[3] = {};
    std::uint32_t event = 0;
    std::uint16_t bytes = 0;   // parameter bytes (saturating)
    std::uint8_t count = 0;    // fields (saturating); 0 when there are no parameters
    std::uint8_t sub = 0;      // sub-field of the current field (saturating)
    unsigned char marker = 0;  // a private marker '<', '=', '>' or '?' as the first byte
    bool colon = false;        // there are sub-fields
    bool stray = false;        // a marker byte somewhere else
  };
  // The legacy forms are read as xterm and rxvt send them; longer ones never make a key.
  static constexpr std::uint16_t kMaxLegacyParamBytes = 16;

  void step(unsigned char b);
  void dispatch(unsigned char b);
  void ground(unsigned char b);
  void escape(unsigned char b);
  void csi(unsigned char b);
  void ss3(unsigned char b);
  void linux_fn(unsigned char b);
  void in_string(unsigned char b);
  void in_string_esc(unsigned char b);
  void utf8(unsigned char b);
  bool introduce(unsigned char ch, bool c1);
  bool control_in_sequence(unsigned char b);
  void push_param(unsigned char b);
  bool legacy_params() const;
  bool rxvt_dollar() const;
  void finish_csi(unsigned char final_byte);
  void finish_ss3(unsigned char final_byte);
  void note_reply(unsigned char final_byte);
  void kitty_key();
  void expire();
  void note_sequence_byte(unsigned char b);
  static bool ends_sequence(State before, State after);
  void entry_key();

  void emit(unsigned char b) { out_.push_back(b); }
  void emit_extended(unsigned char scan);  // 0, scan; nothing for scan 0
  void emit_plain(unsigned char b);        // an ASCII byte as it reads on its own
  void emit_text(unsigned char b, bool alt);

  State state_ = State::kGround;
  bool alt_ = false;         // an ESC came before this sequence (rxvt's Alt)
  bool c1_ = false;          // introduced by an 8-bit control: consumed, never a key
  bool bad_ = false;         // malformed: consumed, never a key
  bool fresh_ = false;       // nothing has followed the introducer yet
  bool osc_ = false;         // BEL also ends this string
  bool kitty_ = false;       // kitty's CSI u keys are decoded
  unsigned char intro_ = 0;  // 7-bit introducer letter after ESC ('[', 'O', 'P', ...)
  unsigned char inter_ = 0;  // intermediate bytes seen (saturating)
  unsigned char cont_ = 0;   // UTF-8 continuation bytes still expected
  unsigned char mouse_left_ = 0;
  unsigned char breaks_ = 0;  // pending Break values, one bit each
  Params params_;
  Replies replies_;
  std::int64_t last_ms_ = 0;
  int esc_wait_ = kDefaultEscWaitMs;
  std::int64_t hold_until_ = -1;
  std::deque<unsigned char> out_;

  // The bytes of the sequence being read, from its introducer (kEntryKeyBytes + 1: longer).
  std::array<unsigned char, kEntryKeyBytes> seq_{};
  std::size_t seq_len_ = 0;
  struct EntryKey {
    std::array<unsigned char, kEntryKeyBytes> bytes{};
    std::size_t len = 0;
    pc::Nav key{};
  };
  std::array<EntryKey, kEntryKeys> entry_{};
  std::size_t entries_ = 0;
};

}  // namespace con
