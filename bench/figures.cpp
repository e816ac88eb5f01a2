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

namespace {

// Every byte target is the ideal and a little room: a few bytes for a key's answer, where a
// terminfo string may be a byte or two longer than xterm's shortest form, and a share of a whole
// screen.
constexpr int kKeyRoomBytes = 5;
constexpr int kScreenRoomPercent = 5;
// The ending's target is not its ideal plus room: why at its figure.
constexpr int kQuitBytes = 26;
// A lone ESC is the Esc key after the reader's 10 ms wait on a local terminal; the rest is the
// exit.
constexpr int kQuitMs = 12;
// On a kitty-like terminal Esc is told apart at once.
constexpr int kQuitKittyMs = 2;
// An ending waits at most 250 ms in all for a terminal to take its output.
constexpr int kSigintExitMs = 300;
constexpr int kPasteMs = 1000;

// Byte figures are judged on the reader's worst run (bytes should not vary), times and memory
// on the medians.
double worst(const Stats& s) {
  return s.max.value_or(NAN);
}
double mid(const Stats& s) {
  return s.median.value_or(NAN);
}

std::optional<bool> at_most(double have, double limit) {
  if (std::isnan(have) || std::isnan(limit)) return std::nullopt;
  return have <= limit;
}

std::string whole(double v) {
  return std::to_string(static_cast<long long>(v));
}

// The reader's worst run at most `limit` bytes.
TargetTest bytes_at_most(double limit) {
  return [=](const Stats& r, const Stats&) { return at_most(worst(r), limit); };
}

// In the quick mode no time is judged, and only the bytes count for its exit status.
TargetTest timed(bool quick, TargetTest f) {
  return [quick, f](const Stats& r, const Stats& b) -> std::optional<bool> {
    if (quick) return std::nullopt;
    return f(r, b);
  };
}

Target time_at_most(int ms, bool quick) {
  return {"<= " + std::to_string(ms) + " ms",
          timed(quick, [=](const Stats& r, const Stats&) { return at_most(mid(r), ms); })};
}

// The reader's median at most the baseline's.
TargetTest as_baseline() {
  return [](const Stats& r, const Stats& b) { return at_most(mid(r), mid(b)); };
}

}  // namespace

std::vector<Figure> figures(const IdealFigures& ideal, const Program& baseline, bool quick,
                            int idle_ms) {
  auto size_of = [&](const std::string& id) { return ideal.bytes.at(id).size(); };
  auto key_target = [&](const std::string& id) -> Target {
    const double limit = static_cast<double>(size_of(id) + kKeyRoomBytes);
    return {"<= " + whole(limit) + " (ideal + " + std::to_string(kKeyRoomBytes) + ")",
            bytes_at_most(limit)};
  };
  auto screen_target = [&](const std::string& id) -> Target {
    const double limit = static_cast<double>(size_of(id) * (100 + kScreenRoomPercent) / 100);
    return {"<= " + whole(limit) + " (ideal + " + std::to_string(kScreenRoomPercent) + " %)",
            bytes_at_most(limit)};
  };
  auto ideal_of = [&](const std::string& id) { return static_cast<double>(size_of(id)); };
  const std::string no_more_than_baseline = "<= " + baseline.name;
  std::vector<Figure> f;
  f.push_back({.id = "start.ms",
               .label = "start-up: exec to first frame",
               .unit = Unit::kMs,
               .target = {no_more_than_baseline, timed(quick, as_baseline())}});
  // From a terminal in an unknown state: reset the pen, take the text colours and clear (CSI m,
  // SGR 37;40, CSI 2 J: the whole 80x25 screen black, margins and column 80 of the bars
  // included), then each row's characters, runs of spaces skipped with CUF, LF and CHA between
  // rows; the bars in their colours, the title as ECH and its 39 characters after a CHA, the
  // status bar's 79 characters, CR to park the cursor.
  const Target frame = screen_target("start.bytes");
  f.push_back({.id = "start.bytes",
               .label = "start-up: first-frame bytes",
               .unit = Unit::kBytes,
               .ideal = ideal_of("start.bytes"),
               .ideal_how = "CSI m + text colours, CSI 2 J (all black); per text row its "
                            "characters (space runs by CUF); title by ECH + CHA + text, status "
                            "bar written out",
               .target = frame});
  // DECSTBM 2;24 once (7 bytes; it homes the cursor), SU scrolls rows 2..24 up one (3), CUP 25;1
  // (5): the row it brings in (line 24) is empty, so nothing is written into it.
  const Target down1 = key_target("down1.bytes");
  f.push_back({.id = "down1.bytes",
               .label = "Down, first after start",
               .unit = Unit::kBytes,
               .ideal = ideal_of("down1.bytes"),
               .ideal_how =
                   "DECSTBM 2;24 once (homes the cursor), then as Down (here the new row is empty)",
               .target = down1});
  f.push_back({.id = "down1.ms", .label = "Down, first after start", .unit = Unit::kMs});
  // RI from row 25 to row 24 (2), LF at the region's bottom scrolls rows 2..24 up one and brings
  // in a row blank in the text colours (1), its margin rewritten as three spaces (3), the row's
  // characters, CUP 25;1 (5): 11 + the row's text.
  const Target down = key_target("down.bytes");
  f.push_back({.id = "down.bytes",
               .label = "Down",
               .unit = Unit::kBytes,
               .ideal = ideal_of("down.bytes"),
               .ideal_how = "RI to row 24, LF scrolls rows 2..24 up, 3 margin spaces, the row's "
                            "text, CUP 25;1",
               .target = down});
  f.push_back({.id = "down.ms", .label = "Down", .unit = Unit::kMs});
  // CUP to row 2 where the row's first character goes (7 here: the line starts with 18 spaces),
  // RI at the region's top scrolls rows 2..24 down one (2), the row's characters, CUP 25;1 (5).
  const Target up = key_target("up.bytes");
  f.push_back({.id = "up.bytes",
               .label = "Up",
               .unit = Unit::kBytes,
               .ideal = ideal_of("up.bytes"),
               .ideal_how = "CUP to row 2 at the first character, RI scrolls rows 2..24 down, the "
                            "text, CUP 25;1",
               .target = up});
  f.push_back({.id = "up.ms", .label = "Up", .unit = Unit::kMs});
  // Two or three Downs in one read are one frame: the rows move up by as many at once, and only
  // the rows that come in are written.
  const std::pair<const char*, const char*> held[] = {{"down2", "2 Downs in one read"},
                                                      {"down3", "3 Downs in one read"}};
  for (const auto& [id, label] : held) {
    const std::string bytes_id = std::string(id) + ".bytes";
    f.push_back({.id = bytes_id,
                 .label = label,
                 .unit = Unit::kBytes,
                 .ideal = ideal_of(bytes_id),
                 .ideal_how = "RI to row 24, an LF at the region's bottom for each row, the "
                              "rows they bring in, CUP 25;1",
                 .target = key_target(bytes_id)});
    f.push_back({.id = std::string(id) + ".ms", .label = label, .unit = Unit::kMs});
  }
  const std::pair<const char*, const char*> pages[] = {
      {"pgdn", "PgDn"}, {"pgup", "PgUp"}, {"end", "End"}, {"home", "Home"}};
  for (const auto& [id, label] : pages) {
    // A move of 23 rows or more leaves no row in place, so the terminal's scroll buys nothing:
    // the limit is the difference of the two screens, row by row: in each row only the cells
    // that change (runs of unchanged cells skipped with CUF or rewritten when shorter), EL where
    // the old row is longer, LF and CHA between rows, CUP 25;1 at the end.
    const std::string bytes_id = std::string(id) + ".bytes";
    const Target page = key_target(bytes_id);
    f.push_back({.id = bytes_id,
                 .label = label,
                 .unit = Unit::kBytes,
                 .ideal = ideal_of(bytes_id),
                 .ideal_how = "no row stays: per row only the changed cells (unchanged runs "
                              "skipped by CUF), EL where the old row is longer, LF/CHA between "
                              "rows, CUP 25;1",
                 .target = page});
    f.push_back({.id = std::string(id) + ".ms", .label = label, .unit = Unit::kMs});
  }
  // Up at the first line changes nothing on the screen, so nothing need be sent, and nothing
  // may be.
  f.push_back({.id = "noop.bytes",
               .label = "Up at line 1 (no change)",
               .unit = Unit::kBytes,
               .ideal = 0.0,
               .ideal_how = "nothing changes",
               .target = {"0 (ideal)", bytes_at_most(0)}});
  f.push_back({.id = "noop.ms", .label = "Up at line 1 (no change)", .unit = Unit::kMs});
  f.push_back({.id = "quit.ms",
               .label = "Esc / q to exit",
               .unit = Unit::kMs,
               .target = time_at_most(kQuitMs, quick)});
  f.push_back({.id = "quit_kitty.ms",
               .label = "Esc to exit, kitty keyboard",
               .unit = Unit::kMs,
               .target = time_at_most(kQuitKittyMs, quick),
               .stand_in = "quit.ms"});
  // The region back to the whole screen (CSI r, 3; it homes the cursor), the screen cleared in
  // the text colours (CSI 2 J with that pen, 4), the attributes reset (CSI m, 3). Terminfo has
  // no string for the text colours' short form nor for a region reset without parameters, so
  // the reader's ending is held where it stands.
  f.push_back({.id = "quit.bytes",
               .label = "Esc / q to exit",
               .unit = Unit::kBytes,
               .ideal = ideal_of("quit.bytes"),
               .ideal_how = "CSI r (homes the cursor), CSI 2 J in the text colours, CSI m",
               .target = {"<= " + std::to_string(kQuitBytes), bytes_at_most(kQuitBytes)}});
  f.push_back({.id = "sigint_read.ms",
               .label = "SIGINT, full pty, read again",
               .unit = Unit::kMs,
               .target = time_at_most(kSigintExitMs, quick)});
  f.push_back({.id = "sigint_unread.ms",
               .label = "SIGINT, full pty, never read",
               .unit = Unit::kMs,
               .target = time_at_most(kSigintExitMs, quick)});
  // A program waiting for a key sleeps in the kernel and uses no CPU at all.
  f.push_back({.id = "idle.ticks",
               .label = "idle CPU in " + std::to_string(idle_ms / 1000) + " s",
               .unit = Unit::kTicks,
               .ideal = 0.0,
               .ideal_how = "waits in the kernel",
               .target = {"0", bytes_at_most(0)}});
  f.push_back({.id = "hwm.kb", .label = "peak resident (VmHWM)", .unit = Unit::kKb});
  f.push_back({.id = "dirty.kb",
               .label = "Private_Dirty",
               .unit = Unit::kKb,
               .target = {no_more_than_baseline, as_baseline()}});
  f.push_back({.id = "paste.ms",
               .label = "10,000-key paste: final",
               .unit = Unit::kMs,
               .target = time_at_most(kPasteMs, quick)});
  // Only the final screen has to reach the terminal: the difference between the screen before
  // the paste and the one after, found as for a page move (a scroll where rows stay).
  const Target paste = screen_target("paste.bytes");
  f.push_back(
      {.id = "paste.bytes",
       .label = "10,000-key paste: bytes",
       .unit = Unit::kBytes,
       .ideal = ideal_of("paste.bytes"),
       .ideal_how = "only the final screen: the difference from the screen before the paste",
       .target = paste});
  return f;
}

const std::vector<LimitFigure>& limit_figures() {
  static const std::vector<LimitFigure> f = {
      {.id = "start.us",
       .label = "start-up: spawn to first frame",
       .unit = "us",
       .ratio = LimitFigure::Ratio::kPerRound,
       .ratio_target = 1.85},
      {.id = "down.us",
       .label = "Down: key to the answer's end",
       .unit = "us",
       .ratio = LimitFigure::Ratio::kPerRound,
       .ratio_target = 1.2},
      // A sleeping process's schedstat is exact; /proc's utime and stime count 10 ms ticks.
      {.id = "down.cpu_us",
       .label = "CPU per Down (schedstat)",
       .unit = "us",
       .mean = true,
       .ratio = LimitFigure::Ratio::kOfFigures,
       .value_target = 60},
      {.id = "down.bytes",
       .label = "Down answer",
       .unit = "bytes",
       .ratio = LimitFigure::Ratio::kNone},
  };
  return f;
}

std::string limit_value_text(double v, const std::string& unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, unit == "us" && v < 100 ? "%.1f" : "%.0f", v);
  return buf;
}
}  // namespace bench
