#include "console/terminal/handshake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "console/terminal/keys.h"

namespace con {
namespace {

void feed(KeyDecoder& d, std::string_view s, std::int64_t now) {
  d.feed(reinterpret_cast<const unsigned char*>(s.data()), s.size(), now);
}

// The terminal took the query at 0: its reply is awaited until 1000. An ESC taken meanwhile may
// be the reply's start, and silence decides it only after the window and after the split bound
// from the ESC. The decoder gets its hold as the terminal's loop gives it, after each read and
// before each look; a look finds nothing every millisecond until the rest comes, the last one
// at the moment it comes.
TEST(Handshake, AnEscTakenWhileTheReplyIsDueWaitsForTheSplitBound) {
  constexpr int kSplit = Handshake::kReplySplitMs;
  const struct {
    const char* name;
    std::int64_t esc_at, rest_at;
    bool esc_key;  // silence made the ESC the Esc key before the rest came
  } cases[] = {
      {"inside the window, the rest inside it", 500, 600, false},
      {"just inside the window, the rest after it", 985, 1030, false},
      {"just inside the window, the rest one before the bound", 985, 985 + kSplit - 1, false},
      {"just inside the window, the rest at the bound", 985, 985 + kSplit, true},
      {"at the window's last moment", 999, 999 + kSplit - 1, false},
      {"after the window: the usual Esc wait", 1000, 1011, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handshake h;
    h.query_queued(8);
    h.taken(8, 0);
    KeyDecoder d;
    d.set_esc_wait(10);
    d.hold_until(h.hold_until());
    feed(d, "\x1b", c.esc_at);
    if (d.deadline() >= 0) h.start_taken(c.esc_at);
    d.hold_until(h.hold_until());
    for (std::int64_t t = c.esc_at; t <= c.rest_at && !d.ready(); ++t) {
      d.hold_until(h.hold_until());
      d.tick(t);
    }
    if (d.ready()) {
      EXPECT_TRUE(c.esc_key) << "the Esc key before the rest at " << c.rest_at;
      EXPECT_EQ(d.pop(), 27);
      continue;
    }
    feed(d, "[?62;22c", c.rest_at);
    EXPECT_FALSE(c.esc_key) << "the rest at " << c.rest_at << " came within the bound";
    EXPECT_TRUE(d.replies().da1);
    EXPECT_FALSE(d.ready()) << "the reply made a key";
  }
}

// Without a reply due (not yet taken, answered, or past its window) nothing is held.
TEST(Handshake, NothingIsHeldWhenNoReplyIsDue) {
  Handshake h;
  EXPECT_EQ(h.hold_until(), -1) << "nothing sent";
  h.query_queued(8);
  h.start_taken(5);
  EXPECT_EQ(h.hold_until(), -1) << "the query not yet taken";
  h.taken(8, 100);
  EXPECT_EQ(h.hold_until(), 100 + Handshake::kReplyWindowMs);
  h.start_taken(100 + Handshake::kReplyWindowMs);
  EXPECT_EQ(h.hold_until(), 100 + Handshake::kReplyWindowMs) << "an ESC after the window";
  h.answered(false);
  EXPECT_EQ(h.hold_until(), -1) << "answered";
}

// A query or push dropped with a frame the terminal had not taken was never sent: nothing
// waits for its reply (an fg after such a stall would wait the whole window), and nothing
// pops it, whatever the stream takes later.
TEST(Handshake, WhatWasDroppedBeforeTheTerminalTookItIsNeverAwaitedNorPopped) {
  Handshake h;
  h.query_queued(8);
  h.dropped();
  h.taken(5000, 100);
  EXPECT_EQ(h.reply_until(), -1) << "a reply awaited for a query never sent";
  EXPECT_EQ(h.hold_until(), -1);
  EXPECT_FALSE(h.answered(true)) << "a late reply to a query never sent";

  Handshake p;
  p.query_queued(8);
  p.taken(8, 0);
  ASSERT_TRUE(p.answered(true));
  p.push_queued(20);
  p.dropped();
  p.taken(5000, 100);
  EXPECT_FALSE(p.push_pending());
  EXPECT_FALSE(p.pop_owed()) << "a pop owed for a push never sent";
}

}  // namespace
}  // namespace con
