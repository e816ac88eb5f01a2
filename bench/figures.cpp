#include "bench/figures.h"

#include <cmath>
#include <cstdio>

namespace bench {

const char* unit_name(Unit u) {
  switch (u) {
    case Unit::kMs:
      return "ms";
    case Unit::kBytes:
      return "bytes";
    case Unit::kTicks:
      return "ticks";
    case Unit::kKb:
      return "kB";
  }
  return "";
}

std::string value_text(double v, Unit u) {
  if (std::isinf(v)) return "hung";
  char buf[64];
  if (u == Unit::kMs) {
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f" : v < 100 ? "%.1f" : "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  }
  return buf;
}

std::vector<Figure> figures(const IdealFigures& ideal, const Program& baseline, bool quick) {
  auto size_of = [&](const std::string& id) {
    return static_cast<double>(ideal.bytes.at(id).size());
  };
  // Byte figures are judged on the reader's worst run (bytes should not vary), times and memory
  // on the medians; in the quick mode no time is judged, and only the bytes count for its exit
  // status.
  auto worst = [](const Stats& s) { return s.max.value_or(NAN); };
  auto mid = [](const Stats& s) { return s.median.value_or(NAN); };
  auto at_most = [](double have, double limit) -> std::optional<bool> {
    if (std::isnan(have) || std::isnan(limit)) return std::nullopt;
    return have <= limit;
  };
  auto timed = [quick](TargetTest f) -> TargetTest {
    return [quick, f](const Stats& r, const Stats& b) -> std::optional<bool> {
      if (quick) return std::nullopt;
      return f(r, b);
    };
  };
  auto limit_of = [=](double limit) -> TargetTest {
    return [=](const Stats& r, const Stats&) { return at_most(worst(r), limit); };
  };
  auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
  const std::string as_baseline = "<= " + baseline.name;
  // Every byte target is the ideal and a little room: a few bytes for a key's answer, where a
  // terminfo string may be a byte or two longer than xterm's shortest form, and 5 % for a whole
  // screen.
  struct ByteTarget {
    std::string text;
    TargetTest meets;
  };
  auto key_target = [&](const std::string& id) -> ByteTarget {
    constexpr int kRoom = 5;
    const double limit = size_of(id) + kRoom;
    return {"<= " + n(limit) + " (ideal + " + std::to_string(kRoom) + ")", limit_of(limit)};
  };
  auto screen_target = [&](const std::string& id) -> ByteTarget {
    const double limit = std::floor(size_of(id) * 1.05);
    return {"<= " + n(limit) + " (ideal + 5 %)", limit_of(limit)};
  };
  std::vector<Figure> f;
  f.push_back({"start.ms", "start-up: exec to first frame", Unit::kMs, std::nullopt, "",
               as_baseline,
               timed([=](const Stats& r, const Stats& b) { return at_most(mid(r), mid(b)); })});
  // From a terminal in an unknown state: reset the pen, take the text colours and clear (CSI m,
  // SGR 37;40, CSI 2 J: the whole 80x25 screen black, margins and column 80 of the bars
  // included), then each row's characters, runs of spaces skipped with CUF, LF and CHA between
  // rows; the bars in their colours, the title as ECH and its 39 characters after a CHA, the
  // status bar's 79 characters, CR to park the cursor.
  const ByteTarget frame = screen_target("start.bytes");
  f.push_back(
      {"start.bytes", "start-up: first-frame bytes", Unit::kBytes, size_of("start.bytes"),
       "CSI m + text colours, CSI 2 J (all black); per text row its characters (space runs by "
       "CUF); title by ECH + CHA + text, status bar written out",
       frame.text, frame.meets});
  // DECSTBM 2;24 once (7 bytes; it homes the cursor), SU scrolls rows 2..24 up one (3), CUP 25;1
  // (5): the row it brings in (line 24) is empty, so nothing is written into it.
  const ByteTarget down1 = key_target("down1.bytes");
  f.push_back({"down1.bytes", "Down, first after start", Unit::kBytes, size_of("down1.bytes"),
               "DECSTBM 2;24 once (homes the cursor), then as Down (here the new row is empty)",
               down1.text, down1.meets});
  f.push_back({"down1.ms", "Down, first after start", Unit::kMs});
  // RI from row 25 to row 24 (2), LF at the region's bottom scrolls rows 2..24 up one and brings
  // in a row blank in the text colours (1), its margin rewritten as three spaces (3), the row's
  // characters, CUP 25;1 (5): 11 + the row's text.
  const ByteTarget down = key_target("down.bytes");
  f.push_back({"down.bytes", "Down", Unit::kBytes, size_of("down.bytes"),
               "RI to row 24, LF scrolls rows 2..24 up, 3 margin spaces, the row's text, CUP 25;1",
               down.text, down.meets});
  f.push_back({"down.ms", "Down", Unit::kMs});
  // CUP to row 2 where the row's first character goes (7 here: the line starts with 18 spaces),
  // RI at the region's top scrolls rows 2..24 down one (2), the row's characters, CUP 25;1 (5).
  const ByteTarget up = key_target("up.bytes");
  f.push_back(
      {"up.bytes", "Up", Unit::kBytes, size_of("up.bytes"),
       "CUP to row 2 at the first character, RI scrolls rows 2..24 down, the text, CUP 25;1",
       up.text, up.meets});
  f.push_back({"up.ms", "Up", Unit::kMs});
  const std::pair<const char*, const char*> pages[] = {
      {"pgdn", "PgDn"}, {"pgup", "PgUp"}, {"end", "End"}, {"home", "Home"}};
  for (const auto& [id, label] : pages) {
    // A move of 23 rows or more leaves no row in place, so the terminal's scroll buys nothing:
    // the limit is the difference of the two screens, row by row: in each row only the cells
    // that change (runs of unchanged cells skipped with CUF or rewritten when shorter), EL where
    // the old row is longer, LF and CHA between rows, CUP 25;1 at the end.
    const std::string bytes_id = std::string(id) + ".bytes";
    const ByteTarget page = key_target(bytes_id);
    f.push_back({bytes_id, label, Unit::kBytes, size_of(bytes_id),
                 "no row stays: per row only the changed cells (unchanged runs skipped by CUF), EL "
                 "where the old row is longer, LF/CHA between rows, CUP 25;1",
                 page.text, page.meets});
    f.push_back({std::string(id) + ".ms", label, Unit::kMs});
  }
  // Up at the first line changes nothing on the screen, so nothing need be sent, and nothing
  // may be.
  f.push_back({"noop.bytes", "Up at line 1 (no change)", Unit::kBytes, 0.0, "nothing changes",
               "0 (ideal)", limit_of(0)});
  f.push_back({"noop.ms", "Up at line 1 (no change)", Unit::kMs});
  f.push_back({"quit.ms", "Esc / q to exit", Unit::kMs, std::nullopt, "", "<= 12 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 12); })});
  f.push_back({"quit_kitty.ms", "Esc to exit, kitty keyboard", Unit::kMs, std::nullopt, "",
               "<= 2 ms", timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 2); }),
               "quit.ms"});
  // The region back to the whole screen (CSI r, 3; it homes the cursor), the screen cleared in
  // the text colours (CSI 2 J with that pen, 4), the attributes reset (CSI m, 3). Terminfo has
  // no string for the text colours' short form nor for a region reset without parameters, so
  // the reader's ending is held where it stands.
  f.push_back({"quit.bytes", "Esc / q to exit", Unit::kBytes, size_of("quit.bytes"),
               "CSI r (homes the cursor), CSI 2 J in the text colours, CSI m", "<= 26",
               limit_of(26)});
  // An ending waits at most 250 ms in all for a terminal to take its output.
  f.push_back({"sigint_read.ms", "SIGINT, full pty, read again", Unit::kMs, std::nullopt, "",
               "<= 300 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 300); })});
  f.push_back({"sigint_unread.ms", "SIGINT, full pty, never read", Unit::kMs, std::nullopt, "",
               "<= 300 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 300); })});
  // A program waiting for a key sleeps in the kernel and uses no CPU at all.
  f.push_back({"idle.ticks", quick ? "idle CPU in 1 s" : "idle CPU in 10 s", Unit::kTicks, 0.0,
               "waits in the kernel", "0", limit_of(0)});
  f.push_back({"hwm.kb", "peak resident (VmHWM)", Unit::kKb});
  f.push_back({"dirty.kb", "Private_Dirty", Unit::kKb, std::nullopt, "", as_baseline,
               [=](const Stats& r, const Stats& b) { return at_most(mid(r), mid(b)); }});
  f.push_back({"paste.ms", "10,000-key paste: final", Unit::kMs, std::nullopt, "", "<= 1000 ms",
               timed([=](const Stats& r, const Stats&) { return at_most(mid(r), 1000); })});
  // Only the final screen has to reach the terminal: the difference between the screen before
  // the paste and the one after, found as for a page move (a scroll where rows stay).
  const ByteTarget paste = screen_target("paste.bytes");
  f.push_back({"paste.bytes", "10,000-key paste: bytes", Unit::kBytes, size_of("paste.bytes"),
               "only the final screen: the difference from the screen before the paste", paste.text,
               paste.meets});
  return f;
}

const std::vector<LimitFigure>& limit_figures() {
  static const std::vector<LimitFigure> f = {
      {"start.us", "start-up: spawn to first frame", "us", false, LimitFigure::Ratio::kPerRound,
       1.85, NAN},
      {"down.us", "Down: key to the answer's end", "us", false, LimitFigure::Ratio::kPerRound, 1.2,
       NAN},
      // A sleeping process's schedstat is exact; /proc's utime and stime count 10 ms ticks.
      {"down.cpu_us", "CPU per Down (schedstat)", "us", true, LimitFigure::Ratio::kOfFigures, NAN,
       60},
      {"down.bytes", "Down answer", "bytes", false, LimitFigure::Ratio::kNone, NAN, NAN},
  };
  return f;
}

std::string limit_value_text(double v, const std::string& unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, unit == "us" && v < 100 ? "%.1f" : "%.0f", v);
  return buf;
}
}  // namespace bench
