#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

#include "bench/reader.h"

namespace bench {
namespace {

// ---- figures and statistics --------------------------------------------------------------------

struct Stats {
  std::vector<double> samples;  // in run order; NaN where there was nothing to measure
  std::optional<double> median, min, max;
};

Stats stats_of(std::vector<double> samples) {
  Stats s;
  s.samples = samples;
  std::vector<double> v;
  for (double x : samples) {
    if (!std::isnan(x)) v.push_back(x);
  }
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

enum class Unit { kMs, kBytes, kTicks, kKb };

// The test of a target: on the reader's figures and those of the pager the targets are set
// against; nullopt when there is nothing to judge.
using Test = std::function<std::optional<bool>(const Stats& reader, const Stats& baseline)>;

struct Figure {
  std::string id;
  std::string label;
  Unit unit;
  // The limit for the reader's screen change, and how it is reached.
  std::optional<double> ideal = std::nullopt;
  std::string ideal_how = {};
  // The target the reader must meet: its text, and the test (none when there is no target).
  std::string target = {};
  Test meets = {};
  std::string stand_in = {};  // shown for a program that has no such figure
};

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

std::string number(double v, Unit u) {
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
  auto timed = [quick](Test f) -> Test {
    return [quick, f](const Stats& r, const Stats& b) -> std::optional<bool> {
      if (quick) return std::nullopt;
      return f(r, b);
    };
  };
  auto limit_of = [=](double limit) -> Test {
    return [=](const Stats& r, const Stats&) { return at_most(worst(r), limit); };
  };
  auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
  const std::string as_baseline = "<= " + baseline.name;
  // Every byte target is the ideal and a little room: a few bytes for a key's answer, where a
  // terminfo string may be a byte or two longer than xterm's shortest form, and 5 % for a whole
  // screen.
  struct ByteTarget {
    std::string text;
    Test meets;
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

// ---- the table's rows --------------------------------------------------------------------------

// Everything the table and the JSON show of one figure.
struct Row {
  const Figure& fig;
  std::vector<Stats> cells;          // by program, in the lineup's order
  std::optional<double> ratio;       // the reader's median over the baseline's
  std::optional<double> from_ideal;  // the reader's median less the ideal
  const std::string* ideal_bytes = nullptr;
  std::optional<bool> result;  // nullopt where there is no target, or it is not judged
  std::string note;
};

std::vector<Row> rows_of(const std::vector<Figure>& figs, const std::vector<Gathered>& runs,
                         const IdealFigures& ideal) {
  std::vector<Row> rows;
  for (const Figure& f : figs) {
    Row row{f, {}, {}, {}, nullptr, {}, {}};
    for (const Gathered& g : runs) {
      auto it = g.values.find(f.id);
      if (it == g.values.end() && !f.stand_in.empty()) it = g.values.find(f.stand_in);
      row.cells.push_back(stats_of(it != g.values.end() ? it->second : std::vector<double>{}));
      if (auto n = g.notes.find(f.id); n != g.notes.end()) {
        for (const std::string& text : n->second) row.note += (row.note.empty() ? "" : "; ") + text;
      }
    }
    const Stats& td = row.cells[0];
    const Stats& base = row.cells[1];
    if (td.median && base.median && *base.median > 0) row.ratio = *td.median / *base.median;
    if (f.ideal && td.median) row.from_ideal = *td.median - *f.ideal;
    if (auto it = ideal.bytes.find(f.id); f.ideal && it != ideal.bytes.end())
      row.ideal_bytes = &it->second;
    if (f.meets) row.result = f.meets(td, base);
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- against the limit programs ---------------------------------------------------------------

struct LimitFigure {
  std::string id, label, unit;
  bool mean;  // the figure is the mean of the rounds (a CPU total over the Downs), else the median
  // The ratio to the limit: the median of the rounds' own, the figures' (where one round's figure
  // is too coarse to divide by: a few microseconds of CPU), or none.
  enum class Ratio { kPerRound, kOfFigures, kNone } ratio;
  double ratio_target;  // the reader's ratio to the limit at most this (NaN: none)
  double value_target;  // the reader's figure at most this (NaN: none)
};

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

// One figure for each program, the limit last.
struct LimitRow {
  const LimitFigure& fig;
  std::vector<Stats> values;                  // the rounds
  std::vector<std::optional<double>> figure;  // their median or mean
  std::vector<Stats> ratios;                  // the rounds' ratios to the limit's, where per round
  std::vector<std::optional<double>> ratio;   // the ratio shown; none for the limit
  std::string target;
  std::optional<bool> result;
};

std::optional<double> mean_of(const std::vector<double>& v) {
  double sum = 0;
  std::size_t n = 0;
  for (double x : v) {
    if (std::isnan(x)) continue;
    sum += x;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

std::vector<LimitRow> limit_rows(const LimitRounds& limits, bool quick) {
  std::vector<LimitRow> rows;
  for (const LimitFigure& f : limit_figures()) {
    auto it = limits.values.find(f.id);
    if (it == limits.values.end()) continue;
    const std::vector<std::vector<double>>& by_program = it->second;
    const std::size_t limit = by_program.size() - 1;
    LimitRow row{f, {}, {}, {}, {}, {}, {}};
    for (const std::vector<double>& v : by_program) {
      row.values.push_back(stats_of(v));
      row.figure.push_back(f.mean ? mean_of(v) : row.values.back().median);
    }
    for (std::size_t i = 0; i < by_program.size(); ++i) {
      std::vector<double> r;
      if (f.ratio == LimitFigure::Ratio::kPerRound && i != limit) {
        for (std::size_t k = 0; k < by_program[i].size(); ++k)
          r.push_back(by_program[limit][k] > 0 ? by_program[i][k] / by_program[limit][k] : NAN);
      }
      row.ratios.push_back(stats_of(r));
      std::optional<double> ratio;
      if (i != limit && f.ratio == LimitFigure::Ratio::kPerRound) {
        ratio = row.ratios.back().median;
      } else if (i != limit && f.ratio == LimitFigure::Ratio::kOfFigures && row.figure[i] &&
                 row.figure[limit] && *row.figure[limit] > 0) {
        ratio = *row.figure[i] / *row.figure[limit];
      }
      row.ratio.push_back(ratio);
    }
    char buf[64];
    if (!std::isnan(f.ratio_target)) {
      std::snprintf(buf, sizeof buf, "<= %.2fx the limit", f.ratio_target);
      row.target = buf;
      if (!quick && row.ratio[0]) row.result = *row.ratio[0] <= f.ratio_target;
    } else if (!std::isnan(f.value_target)) {
      std::snprintf(buf, sizeof buf, "<= %.0f %s", f.value_target, f.unit.c_str());
      row.target = buf;
      if (!quick && row.figure[0]) row.result = *row.figure[0] <= f.value_target;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string limit_number(double v, const std::string& unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, unit == "us" && v < 100 ? "%.1f" : "%.0f", v);
  return buf;
}

// ---- output ------------------------------------------------------------------------------------

int top_after(const Program& p, const std::vector<Key>& keys) {
  int top = 1;
  for (Key k : keys) top = p.step(top, k);
  return top;
}

std::string pad(std::string s, std::size_t w) {
  if (s.size() < w) s.resize(w, ' ');
  return s;
}

std::string cell_text(const Stats& s, Unit u, bool spread) {
  if (!s.median) return "-";
  std::string t = number(*s.median, u);
  if (spread && *s.min != *s.max) t += " [" + number(*s.min, u) + ".." + number(*s.max, u) + "]";
  return t;
}

const char* verdict_text(std::optional<bool> v) {
  return v ? (*v ? "PASS" : "FAIL") : "n/a";
}

void print_limit_table(const Results& r, const std::vector<LimitRow>& rows) {
  if (rows.empty()) return;
  const std::vector<Program>& programs = r.lineup.programs;
  const std::string& td = r.lineup.reader().name;
  auto rounds = [&](const char* id) {
    auto it = r.limits.values.find(id);
    return it == r.limits.values.end() ? std::size_t{0} : it->second.front().size();
  };
  std::cout << "\nAgainst the limit programs (static C, built with the benchmark). One opens the "
               "terminal, sets it raw\nand writes "
            << td << "'s first frame, as " << td
            << " wrote it in the same run, in one write; the other answers\neach key with one "
               "write of "
            << td << "'s Down answer. The programs by turns in each round (";
  for (const Program& p : programs) std::cout << p.name << ", ";
  std::cout << "limit):\n"
            << rounds("start.us") << " start-up rounds and " << rounds("down.us")
            << " paced Downs in all, each Down followed by an Up so that every Down is the "
               "same.\nA figure is the median of its rounds (CPU: the mean); a ratio the median "
               "of the rounds' own ratios to\nthe limit (CPU: the ratio of the means).\n\n";
  const std::size_t wl = 32, wu = 6, wp = 18;
  std::cout << pad("figure", wl) << pad("unit", wu);
  for (const Program& p : programs) std::cout << pad(p.name, wp);
  std::cout << pad("limit", 10) << pad("target", 22) << "result\n";
  std::cout << std::string(wl + wu + wp * programs.size() + 10 + 22 + 6, '-') << "\n";
  for (const LimitRow& row : rows) {
    std::cout << pad(row.fig.label, wl) << pad(row.fig.unit, wu);
    for (std::size_t i = 0; i < row.figure.size(); ++i) {
      std::string cell = row.figure[i] ? limit_number(*row.figure[i], row.fig.unit) : "-";
      if (row.ratio[i]) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, " (%.2fx)", *row.ratio[i]);
        cell += ratio;
      }
      std::cout << pad(cell, i + 1 < row.figure.size() ? wp : 10);
    }
    std::cout << pad(row.target, 22) << (row.target.empty() ? "" : verdict_text(row.result))
              << "\n";
  }
}

void print_table(const Results& r, const std::vector<Row>& rows,
                 const std::vector<LimitRow>& limit) {
  const std::vector<Program>& programs = r.lineup.programs;
  const std::string td = r.lineup.reader().short_name, base = r.lineup.baseline().short_name;
  const bool spread = r.runs > 1;
  const std::size_t wl = 30, wu = 6, wp = spread ? 22 : 10;
  std::cout << r.lineup.reader().name << " against";
  for (std::size_t i = 1; i < programs.size(); ++i)
    std::cout << (i == 1 ? " " : i + 1 == programs.size() ? " and " : ", ") << programs[i].name;
  std::cout << ": 80x25, TERM=xterm-256color, " << r.runs << (r.runs == 1 ? " run" : " runs")
            << " of each, interleaved"
            << (r.quick ? " (quick mode: no time is judged, only bytes set the exit status)" : "")
            << "\n";
  std::cout << "each figure: median" << (spread ? " [min..max]" : "")
            << "; bytes are judged on the reader's worst run, times and memory on the medians\n\n";
  std::cout << pad("figure", wl) << pad("unit", wu);
  for (const Program& p : programs) std::cout << pad(p.name, wp);
  std::cout << pad(td + "/" + base, 9) << pad("ideal", 7) << pad(td + "-ideal", 10)
            << pad("target", 24) << "result\n";
  std::cout << std::string(wl + wu + wp * programs.size() + 9 + 7 + 10 + 24 + 6, '-') << "\n";
  for (const Row& row : rows) {
    const Figure& f = row.fig;
    std::cout << pad(f.label, wl) << pad(unit_name(f.unit), wu);
    for (const Stats& s : row.cells) std::cout << pad(cell_text(s, f.unit, spread), wp);
    char ratio[32] = "-";
    if (row.ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
    std::string dist = "-";
    if (row.from_ideal) dist = (*row.from_ideal > 0 ? "+" : "") + number(*row.from_ideal, f.unit);
    std::cout << pad(ratio, 9) << pad(f.ideal ? number(*f.ideal, f.unit) : "-", 7) << pad(dist, 10)
              << pad(f.target, 24) << (f.target.empty() ? "" : verdict_text(row.result)) << "\n";
  }
  for (const Row& row : rows) {
    if (!row.note.empty()) std::cout << "note: " << row.fig.label << ": " << row.note << "\n";
  }
  print_limit_table(r, limit);

  std::cout << "\nKeys sent (as xterm sends them in the cursor-key mode each program set; "
               "pagers' own keys where they bind neither form):\n";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (r.first[i] == nullptr) continue;
    const Program& p = programs[i];
    const bool app = r.first[i]->application_keys;
    std::cout << "  " << pad(p.name, 10) << "cursor keys "
              << (app ? "application (DECCKM set)" : "normal (DECCKM not set)") << ":";
    for (Key k : kAllKeys) std::cout << " " << key_name(k) << "=" << p.key_note(k, app);
    std::cout << "; quit=" << printable(p.quit_key) << "\n";
  }
  std::map<Key, int> count;
  for (Key k : r.paste) ++count[k];
  std::cout << "\nThe paste: " << r.paste.size() << " keys in one write (";
  for (auto it = count.begin(); it != count.end(); ++it)
    std::cout << (it == count.begin() ? "" : ", ") << it->second << " " << key_name(it->first);
  std::cout << "), from line 1; final top line:";
  for (std::size_t i = 0; i < programs.size(); ++i)
    std::cout << " " << programs[i].name << " " << top_after(programs[i], r.paste);
  std::cout << "\n";

  std::cout
      << "\nIdeal (fewest bytes on xterm for the reader's change of screen; each planned string "
         "replayed in the emulator and checked):\n";
  for (const Row& row : rows) {
    const Figure& f = row.fig;
    if (!f.ideal || f.unit != Unit::kBytes || f.ideal_how.empty()) continue;
    std::cout << "  " << pad(f.label, wl) << number(*f.ideal, f.unit) << " bytes: " << f.ideal_how
              << "\n";
    if (row.ideal_bytes && !row.ideal_bytes->empty() && row.ideal_bytes->size() <= 160)
      std::cout << "  " << pad("", wl) << "\"" << printable(*row.ideal_bytes) << "\"\n";
  }

  if (r.raw && r.first[0] != nullptr) {
    std::cout << "\nThe reader's answers in its first run, as written:\n";
    for (const auto& [id, raw] : r.first[0]->raw)
      std::cout << "  " << pad(id, 14) << raw.size() << " bytes: \"" << printable(raw) << "\"\n";
  }
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", *v);
  return buf;
}

// A list, its items written by `item` and separated by commas.
template <typename T, typename F>
void json_list(std::ostream& o, const T& items, F item) {
  bool first = true;
  for (const auto& x : items) {
    if (!first) o << ", ";
    first = false;
    item(x);
  }
}

// A figure's rounds: median, mean, quartiles, extremes and their count.
void json_rounds(std::ostream& o, const Stats& s, std::optional<double> mean) {
  std::vector<double> v;
  for (double x : s.samples) {
    if (!std::isnan(x)) v.push_back(x);
  }
  std::sort(v.begin(), v.end());
  auto quartile = [&](std::size_t q) -> std::optional<double> {
    if (v.empty()) return std::nullopt;
    return v[(v.size() - 1) * q / 4];
  };
  o << "{\"rounds\": " << v.size() << ", \"median\": " << json_number(s.median)
    << ", \"mean\": " << json_number(mean) << ", \"q1\": " << json_number(quartile(1))
    << ", \"q3\": " << json_number(quartile(3)) << ", \"min\": " << json_number(s.min)
    << ", \"max\": " << json_number(s.max) << "}";
}

void print_limit_json(const Results& r, const std::vector<LimitRow>& rows) {
  std::ostream& o = std::cout;
  o << "  \"limit\": {\"start_rounds_per_run\": " << r.limits.start_rounds
    << ", \"down_rounds_per_run\": " << r.limits.down_rounds << ", \"figures\": [";
  json_list(o, rows, [&](const LimitRow& row) {
    o << "\n    {\"id\": " << json_string(row.fig.id)
      << ", \"label\": " << json_string(row.fig.label)
      << ", \"unit\": " << json_string(row.fig.unit)
      << ", \"figure\": " << json_string(row.fig.mean ? "mean" : "median");
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      const bool limit = i + 1 == row.values.size();
      o << ", " << json_string(limit ? "limit" : r.lineup.programs[i].name)
        << ": {\"figure\": " << json_number(row.figure[i]) << ", \"values\": ";
      json_rounds(o, row.values[i], mean_of(row.values[i].samples));
      if (!limit) {
        o << ", \"ratio_to_limit\": " << json_number(row.ratio[i]);
        if (row.fig.ratio == LimitFigure::Ratio::kPerRound) {
          o << ", \"ratio_rounds\": ";
          json_rounds(o, row.ratios[i], mean_of(row.ratios[i].samples));
        }
      }
      o << "}";
    }
    if (!row.target.empty()) {
      o << ", \"target\": " << json_string(row.target)
        << ", \"pass\": " << (row.result ? (*row.result ? "true" : "false") : "null");
    }
    o << "}";
  });
  o << "]},\n";
}

void print_json(const Results& r, const std::vector<Row>& rows,
                const std::vector<LimitRow>& limit) {
  const std::vector<Program>& programs = r.lineup.programs;
  std::ostream& o = std::cout;
  o << "{\n  \"mode\": " << json_string(r.quick ? "quick" : "full") << ",\n";
  o << "  \"runs\": " << r.runs << ",\n  \"idle_ms\": " << r.idle_ms << ",\n";
  o << "  \"terminal\": {\"rows\": 25, \"cols\": 80, \"term\": \"xterm-256color\"},\n";
  o << "  \"programs\": [";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    const bool app = r.first[i] != nullptr && r.first[i]->application_keys;
    o << (i ? ", " : "") << "{\"name\": " << json_string(p.name)
      << ", \"application_cursor_keys\": " << (app ? "true" : "false") << ", \"keys\": {";
    json_list(o, kAllKeys, [&](Key k) {
      o << json_string(std::string(key_name(k))) << ": " << json_string(p.key(k, app));
    });
    o << "}, \"quit\": " << json_string(p.quit_key)
      << ", \"paste_final_top\": " << top_after(programs[i], r.paste) << "}";
  }
  o << "],\n  \"paste_keys\": " << r.paste.size() << ",\n  \"figures\": [\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Figure& f = row.fig;
    o << "    {\"id\": " << json_string(f.id) << ", \"label\": " << json_string(f.label)
      << ", \"unit\": " << json_string(unit_name(f.unit));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Stats& s = row.cells[p];
      o << ", " << json_string(programs[p].name) << ": {\"median\": " << json_number(s.median)
        << ", \"min\": " << json_number(s.min) << ", \"max\": " << json_number(s.max)
        << ", \"samples\": [";
      json_list(o, s.samples, [&](double v) { o << json_number(v); });
      o << "]}";
    }
    o << ", \"ratio_" << r.lineup.reader().name << "_" << r.lineup.baseline().name
      << "\": " << json_number(row.ratio) << ", \"ideal\": " << json_number(f.ideal);
    if (!f.ideal_how.empty()) o << ", \"ideal_how\": " << json_string(f.ideal_how);
    if (row.ideal_bytes) o << ", \"ideal_bytes\": " << json_string(*row.ideal_bytes);
    if (!f.target.empty()) {
      o << ", \"target\": " << json_string(f.target)
        << ", \"pass\": " << (row.result ? (*row.result ? "true" : "false") : "null");
    }
    if (!row.note.empty()) o << ", \"note\": " << json_string(row.note);
    o << "}" << (i + 1 < rows.size() ? "," : "") << "\n";
  }
  o << "  ],\n";
  print_limit_json(r, limit);
  o << "  \"failures\": [";
  json_list(o, r.failures, [&](const Failure& f) {
    o << "{\"program\": " << json_string(f.program) << ", \"run\": " << f.run
      << ", \"what\": " << json_string(f.what) << ", \"screen\": " << json_string(f.screen) << "}";
  });
  o << "]";
  if (r.raw && r.first[0] != nullptr) {
    o << ",\n  \"" << r.lineup.reader().name << "_raw\": {";
    json_list(o, r.first[0]->raw, [&](const auto& kv) {
      o << json_string(kv.first) << ": " << json_string(kv.second);
    });
    o << "}";
  }
  o << "\n}\n";
}

}  // namespace

Verdict print_results(const Results& r, bool json) {
  const std::vector<Figure> figs = figures(r.ideal, r.lineup.baseline(), r.quick);
  const std::vector<Row> rows = rows_of(figs, r.gathered, r.ideal);
  const std::vector<LimitRow> limit = limit_rows(r.limits, r.quick);
  if (json) {
    print_json(r, rows, limit);
  } else {
    print_table(r, rows, limit);
  }
  Verdict v;
  for (const LimitRow& row : limit) v.met = v.met && row.result != false;
  const Gathered& reader = r.gathered.front();
  for (const Row& row : rows) {
    if (row.result != false) continue;
    v.met = false;
    if (row.fig.unit != Unit::kBytes) continue;
    std::string miss = r.lineup.reader().name + " missed a byte target: " + row.fig.label + ": " +
                       number(*row.cells.front().max, Unit::kBytes) + " bytes, target " +
                       row.fig.target;
    if (auto it = reader.worst_raw.find(row.fig.id); it != reader.worst_raw.end())
      miss += "; it sent \"" + printable(it->second) + "\"";
    v.byte_misses.push_back(std::move(miss));
  }
  return v;
}

}  // namespace bench
