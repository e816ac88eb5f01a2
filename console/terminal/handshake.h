// The start-up exchange with the terminal: a query for kitty's keyboard protocol followed by
// one for the primary device attributes (DA1), which practically every terminal answers; the
// push of the protocol's flags where the flags' reply comes first; and the pop that every
// ending and suspend owes for a push the terminal took. What was sent is counted in bytes of
// the output stream, so what the terminal has taken, or what was dropped before it could,
// decides each step.
#pragma once

#include <cstdint>
#include <string_view>

namespace con {

class Handshake {
 public:
  static constexpr std::string_view kQuery = "\x1b[?u\x1b[c";
  static constexpr std::string_view kPush = "\x1b[>1u";  // disambiguated keys: Esc as a sequence
  static constexpr std::string_view kPop = "\x1b[<u";
  // How long a reply is waited for once the terminal has taken the query. A terminal answers
  // in one round trip of its link, which stays well under this even over long ssh paths; a
  // terminal that has not answered by then never will (Emacs's term, expect scripts), and
  // nothing waits for it any more.
  static constexpr int kReplyWindowMs = 1000;

  // The query (or the push) has been queued; the stream ends at `end` after it.
  void query_queued(std::uint64_t end) {
    query_ = Step::kQueued;
    query_end_ = end;
  }
  void push_queued(std::uint64_t end) {
    push_ = Step::kQueued;
    push_end_ = end;
  }

  // The terminal has taken the stream up to `taken` by `now_ms`.
  void taken(std::uint64_t taken, std::int64_t now_ms) {
    if (query_ == Step::kQueued && taken >= query_end_) {
      query_ = Step::kTaken;
      reply_until_ = now_ms + kReplyWindowMs;
    }
    if (push_ == Step::kQueued && taken >= push_end_) push_ = Step::kTaken;
  }
  // What the terminal had not taken was dropped: a query or push among it was never sent.
  void dropped() {
    if (query_ == Step::kQueued) query_ = Step::kDone;
    if (push_ == Step::kQueued) push_ = Step::kNone;
  }
  // The DA1 reply came. True when the protocol is there and the push is to be sent.
  bool answered(bool flags_before_da1) {
    if (query_ == Step::kDone) return false;
    query_ = Step::kDone;
    return flags_before_da1;
  }

  // The reply may still come: the terminal took the query and the window has not passed.
  bool reply_due(std::int64_t now_ms) const {
    return query_ == Step::kTaken && now_ms < reply_until_;
  }
  // Until when silence must not decide a pending ESC (-1: no reply is due).
  std::int64_t reply_until() const { return query_ == Step::kTaken ? reply_until_ : -1; }

  bool push_pending() const { return push_ == Step::kQueued; }
  bool pop_owed() const { return push_ == Step::kTaken; }
  void popped() { push_ = Step::kNone; }

 private:
  enum class Step : unsigned char { kNone, kQueued, kTaken, kDone };
  Step query_ = Step::kNone;
  Step push_ = Step::kNone;
  std::uint64_t query_end_ = 0, push_end_ = 0;
  std::int64_t reply_until_ = -1;
};

}  // namespace con
