/*
 * Writes the benchmark's results to standard output as text: a heading, the figure table and its
 * notes, the limit table, then the keys sent, the paste, the ideals and, on request, the raw
 * answers. The rows come in with their ratios and verdicts already worked out, so the code here
 * mainly chooses widths, formats values and decides what to leave out. The sections share no state
 * beyond the results passed to them, and since each writes straight to the stream, the order of
 * the calls at the end is the order on the page. The program lists are walked by index, with the
 * reader first.
 */
#include "bench/table.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "bench/keys.h"
#include "bench/reader.h"
#include "bench/terminal.h"

namespace bench {
namespace {

// Fills up to w bytes and never cuts: a text of w bytes or more comes back whole, which pushes the
// rest of its line to the right and leaves no gap before the next column.
std::string pad(std::string s, std::size_t w) {
  if (s.size() < w) s.resize(w, ' ');
  return s;
}

// The range is dropped when all measured runs agree, so a steady figure shows its median alone.
// Reading min and max without a check relies on stats_of setting them together with the median.
std::string cell_text(const Stats& s, Unit u, bool spread) {
  if (!s.median) return "-";
  std::string t = value_text(*s.median, u);
  if (spread && *s.min != *s.max)
    t += " [" + value_text(*s.min, u) + ".." + value_text(*s.max, u) + "]";
  return t;
}

// Three outcomes, not two: an empty optional means no judgement was possible and must not be read
// as a failure.
const char* verdict_text(std::optional<bool> v) {
  return v ? (*v ? "PASS" : "FAIL") : "n/a";
}

// The limit table's columns: the label, the unit, one a program, the limit, the target and the
// verdict; the rule under the headings spans them all.
constexpr std::size_t kLimitLabelWidth = 32, kLimitUnitWidth = 6, kLimitProgramWidth = 18,
                      kLimitWidth = 10, kLimitTargetWidth = 22;
// The figure table's: the label, the unit, one a program (wider with a range), the ratio to the
// baseline, the ideal, the distance from it, the target and the verdict.
constexpr std::size_t kLabelWidth = 30, kUnitWidth = 6, kProgramWidth = 10, kProgramRangeWidth = 22,
                      kRatioWidth = 9, kIdealWidth = 7, kFromIdealWidth = 10, kTargetWidth = 24;
constexpr std::string_view kResultHeading = "result";  // the last column, as wide as its heading
// An ideal's bytes are shown where they fit in two lines of the terminal; a page's are far more.
constexpr std::size_t kShownIdealBytes = 160;

// The loop starts at 1 because the reader, at index 0, is already named. The test for the first
// name comes before the test for the last, so a single rival gets a plain space; with three rivals
// B, C and D the line reads "against B, C and D".
void print_heading(const Results& r) {
  const std::vector<Program>& programs = r.lineup.programs;
  std::cout << r.lineup.reader().name << " against";
  for (std::size_t i = 1; i < programs.size(); ++i)
    std::cout << (i == 1 ? " " : i + 1 == programs.size() ? " and " : ", ") << programs[i].name;
  std::cout << ": " << kScreenCols << "x" << kScreenRows << ", TERM=" << kTermName << ", " << r.runs
            << (r.runs == 1 ? " run" : " runs") << " of each, interleaved"
            << (r.quick ? " (quick mode: no time is judged, only bytes set the exit status)" : "")
            << "\n";
  std::cout << "each figure: median" << (r.runs > 1 ? " [min..max]" : "")
            << "; bytes are judged on the reader's worst run, times and memory on the medians\n\n";
}

void print_figure_table(const Results& r, const std::vector<FigureRow>& rows) {
  const std::vector<Program>& programs = r.lineup.programs;
  const std::string td = r.lineup.reader().short_name, base = r.lineup.baseline().short_name;
  // One run has no range, so the program columns narrow from 22 to 10. The heading, the rule and
  // the cells all use this one width, and a change to a column must reach all three to keep them
  // aligned.
  const bool spread = r.runs > 1;
  const std::size_t wp = spread ? kProgramRangeWidth : kProgramWidth;
  std::cout << pad("figure", kLabelWidth) << pad("unit", kUnitWidth);
  for (const Program& p : programs) std::cout << pad(p.name, wp);
  std::cout << pad(td + "/" + base, kRatioWidth) << pad("ideal", kIdealWidth)
            << pad(td + "-ideal", kFromIdealWidth) << pad("target", kTargetWidth) << kResultHeading
            << "\n";
  // For three programs without ranges the rule is 36 + 3 * 10 + 56 = 122 dashes; with ranges it is
  // 158.
  std::cout << std::string(kLabelWidth + kUnitWidth + wp * programs.size() + kRatioWidth +
                               kIdealWidth + kFromIdealWidth + kTargetWidth + kResultHeading.size(),
                           '-')
            << "\n";
  for (const FigureRow& row : rows) {
    const Figure& f = row.fig;
    std::cout << pad(f.label, kLabelWidth) << pad(unit_name(f.unit), kUnitWidth);
    for (const Stats& s : row.cells) std::cout << pad(cell_text(s, f.unit, spread), wp);
    // The dash stays when there is no ratio to the baseline, so the column is never blank.
    char ratio[32] = "-";
    if (row.ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
    std::string dist = "-";
    // Only a distance above zero gets a plus sign put in front; zero, where the reader meets the
    // ideal, goes out without one. A row without a target leaves its verdict blank instead of
    // showing n/a.
    if (row.from_ideal)
      dist = (*row.from_ideal > 0 ? "+" : "") + value_text(*row.from_ideal, f.unit);
    std::cout << pad(ratio, kRatioWidth)
              << pad(f.ideal ? value_text(*f.ideal, f.unit) : "-", kIdealWidth)
              << pad(dist, kFromIdealWidth) << pad(f.target.text, kTargetWidth)
              << (f.target.text.empty() ? "" : verdict_text(row.result)) << "\n";
  }
}

void print_notes(const std::vector<FigureRow>& rows) {
  for (const FigureRow& row : rows) {
    if (!row.note.empty()) std::cout << "note: " << row.fig.label << ": " << row.note << "\n";
  }
}

void print_limit_table(const Results& r, const std::vector<LimitRow>& rows) {
  // With no rows the explanation is left out along with the table.
  if (rows.empty()) return;
  const std::vector<Program>& programs = r.lineup.programs;
  const std::string& td = r.lineup.reader().name;
  // Gives the number of rounds for a figure as the length of the first list held under its id, or
  // 0 when the id is absent. An id that is present must hold at least one list, since front() on
  // an empty container is undefined.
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
  std::cout << pad("figure", kLimitLabelWidth) << pad("unit", kLimitUnitWidth);
  for (const Program& p : programs) std::cout << pad(p.name, kLimitProgramWidth);
  std::cout << pad("limit", kLimitWidth) << pad("target", kLimitTargetWidth) << kResultHeading
            << "\n";
  std::cout << std::string(kLimitLabelWidth + kLimitUnitWidth +
                               kLimitProgramWidth * programs.size() + kLimitWidth +
                               kLimitTargetWidth + kResultHeading.size(),
                           '-')
            << "\n";
  for (const LimitRow& row : rows) {
    std::cout << pad(row.fig.label, kLimitLabelWidth) << pad(row.fig.unit, kLimitUnitWidth);
    // The row's values are the programs' in heading order and then the limit's, so the last index
    // takes the narrower limit column. The ratios are read at the same index and must be at least
    // as many as the values. A ratio of 1.5 adds " (1.50x)" to the cell, inside its padding.
    for (std::size_t i = 0; i < row.figure.size(); ++i) {
      std::string cell = row.figure[i] ? limit_value_text(*row.figure[i], row.fig.unit) : "-";
      if (row.ratio[i]) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, " (%.2fx)", *row.ratio[i]);
        cell += ratio;
      }
      const bool limit = i + 1 == row.figure.size();
      std::cout << pad(cell, limit ? kLimitWidth : kLimitProgramWidth);
    }
    std::cout << pad(row.target, kLimitTargetWidth)
              << (row.target.empty() ? "" : verdict_text(row.result)) << "\n";
  }
}

void print_keys_sent(const Results& r) {
  const std::vector<Program>& programs = r.lineup.programs;
  std::cout << "\nKeys sent (as xterm sends them in the cursor-key mode each program set; "
               "pagers' own keys where they bind neither form):\n";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // A program without a first outcome is skipped, because the cursor-key mode printed here is
    // read from that outcome.
    if (r.first[i] == nullptr) continue;
    const Program& p = programs[i];
    const bool app = r.first[i]->application_keys;
    std::cout << "  " << pad(p.name, 10) << "cursor keys "
              << (app ? "application (DECCKM set)" : "normal (DECCKM not set)") << ":";
    for (Key k : kAllKeys) std::cout << " " << key_name(k) << "=" << p.key_note(k, app);
    std::cout << "; quit=" << printable(p.quit_key) << "\n";
  }
}

void print_paste(const Results& r) {
  const std::vector<Program>& programs = r.lineup.programs;
  // The map groups the keys, so they are listed in the order of Key's values and not as pasted:
  // Down, Up, Down gives a count of 2 for Down and 1 for Up. The top lines that follow are worked
  // out from each program and the paste, not taken from a run's outcome.
  std::map<Key, int> count;
  for (Key k : r.paste) ++count[k];
  std::cout << "\nThe paste: " << r.paste.size() << " keys in one write (";
  for (auto it = count.begin(); it != count.end(); ++it)
    std::cout << (it == count.begin() ? "" : ", ") << it->second << " " << key_name(it->first);
  std::cout << "), from line 1; final top line:";
  for (std::size_t i = 0; i < programs.size(); ++i)
    std::cout << " " << programs[i].name << " " << top_after(programs[i], r.paste);
  std::cout << "\n";
}

void print_ideals(const std::vector<FigureRow>& rows) {
  std::cout
      << "\nIdeal (fewest bytes on xterm for the reader's change of screen; each planned string "
         "replayed in the emulator and checked):\n";
  for (const FigureRow& row : rows) {
    const Figure& f = row.fig;
    // Only byte figures that have both an ideal and an explanation of it are listed; ideals in
    // other units appear in the figure table alone.
    if (!f.ideal || f.unit != Unit::kBytes || f.ideal_how.empty()) continue;
    std::cout << "  " << pad(f.label, kLabelWidth) << value_text(*f.ideal, f.unit)
              << " bytes: " << f.ideal_how << "\n";
    // The limit of 160 counts the bytes before printable turns them into text, so the line shown
    // can be longer. The empty padded label sets the string under the byte count of the line
    // above.
    if (row.ideal_bytes && !row.ideal_bytes->empty() && row.ideal_bytes->size() <= kShownIdealBytes)
      std::cout << "  " << pad("", kLabelWidth) << "\"" << printable(*row.ideal_bytes) << "\"\n";
  }
}

void print_raw(const Results& r) {
  // The flag is tested first, so the reader's outcome is looked at only when the raw answers were
  // asked for. They come out sorted by figure id, the order of the map, and not in the order of
  // the script.
  if (!r.raw || r.first[0] == nullptr) return;
  std::cout << "\nThe reader's answers in its first run, as written:\n";
  for (const auto& [id, raw] : r.first[0]->raw)
    std::cout << "  " << pad(id, 14) << raw.size() << " bytes: \"" << printable(raw) << "\"\n";
}

}  // namespace

void print_table(const Results& r, const std::vector<FigureRow>& rows,
                 const std::vector<LimitRow>& limit) {
  print_heading(r);
  print_figure_table(r, rows);
  print_notes(rows);
  print_limit_table(r, limit);
  print_keys_sent(r);
  print_paste(r);
  print_ideals(rows);
  print_raw(r);
}

}  // namespace bench
