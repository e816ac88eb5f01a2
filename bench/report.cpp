/*
 * Reduces the gathered runs and rounds to rows once, prints them as JSON or as a table, then
 * judges the reader from the same rows, so that the printed results and the verdict cannot differ.
 */
#include "bench/report.h"

#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/json.h"
#include "bench/reader.h"
#include "bench/rows.h"
#include "bench/table.h"

namespace bench {

Verdict print_results(const Results& r, bool json) {
  const std::vector<Figure> figs = figures(r.ideal, r.lineup.baseline(), r.quick, r.idle_ms);
  const std::vector<FigureRow> rows = figure_rows(figs, r.gathered, r.ideal);
  const std::vector<LimitRow> limit = limit_rows(r.limits, r.quick);
  if (json) {
    print_json(r, rows, limit);
  } else {
    print_table(r, rows, limit);
  }
  Verdict v;
  // An optional without a value is unequal to false, so a row that has no target or was not judged
  // leaves the verdict standing.
  for (const LimitRow& row : limit) v.met = v.met && row.result != false;
  const Gathered& reader = r.gathered.front();
  for (const FigureRow& row : rows) {
    if (row.result != false) continue;
    v.met = false;
    if (row.fig.unit != Unit::kBytes) continue;
    std::string miss = r.lineup.reader().name + " missed a byte target: " + row.fig.label + ": " +
                       value_text(*row.cells.front().max, Unit::kBytes) + " bytes, target " +
                       row.fig.target.text;
    if (auto it = reader.worst_raw.find(row.fig.id); it != reader.worst_raw.end())
      miss += "; it sent \"" + printable(it->second) + "\"";
    v.byte_misses.push_back(std::move(miss));
  }
  return v;
}

}  // namespace bench
