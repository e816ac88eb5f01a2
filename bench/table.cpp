#include "bench/table.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "bench/figures.h"
#include "bench/keys.h"
#include "bench/reader.h"

namespace bench {
namespace {

std::string pad(std::string s, std::size_t w) {
  if (s.size() < w) s.resize(w, ' ');
  return s;
}

std::string cell_text(const Stats& s, Unit u, bool spread) {
  if (!s.median) return "-";
  std::string t = value_text(*s.median, u);
  if (spread && *s.min != *s.max)
    t += " [" + value_text(*s.min, u) + ".." + value_text(*s.max, u) + "]";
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
      std::string cell = row.figure[i] ? limit_value_text(*row.figure[i], row.fig.unit) : "-";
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

}  // namespace

void print_table(const Results& r, const std::vector<FigureRow>& rows,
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
  for (const FigureRow& row : rows) {
    const Figure& f = row.fig;
    std::cout << pad(f.label, wl) << pad(unit_name(f.unit), wu);
    for (const Stats& s : row.cells) std::cout << pad(cell_text(s, f.unit, spread), wp);
    char ratio[32] = "-";
    if (row.ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
    std::string dist = "-";
    if (row.from_ideal)
      dist = (*row.from_ideal > 0 ? "+" : "") + value_text(*row.from_ideal, f.unit);
    std::cout << pad(ratio, 9) << pad(f.ideal ? value_text(*f.ideal, f.unit) : "-", 7)
              << pad(dist, 10) << pad(f.target, 24)
              << (f.target.empty() ? "" : verdict_text(row.result)) << "\n";
  }
  for (const FigureRow& row : rows) {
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
  for (const FigureRow& row : rows) {
    const Figure& f = row.fig;
    if (!f.ideal || f.unit != Unit::kBytes || f.ideal_how.empty()) continue;
    std::cout << "  " << pad(f.label, wl) << value_text(*f.ideal, f.unit)
              << " bytes: " << f.ideal_how << "\n";
    if (row.ideal_bytes && !row.ideal_bytes->empty() && row.ideal_bytes->size() <= 160)
      std::cout << "  " << pad("", wl) << "\"" << printable(*row.ideal_bytes) << "\"\n";
  }

  if (r.raw && r.first[0] != nullptr) {
    std::cout << "\nThe reader's answers in its first run, as written:\n";
    for (const auto& [id, raw] : r.first[0]->raw)
      std::cout << "  " << pad(id, 14) << raw.size() << " bytes: \"" << printable(raw) << "\"\n";
  }
}

}  // namespace bench
