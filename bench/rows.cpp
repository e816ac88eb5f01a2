/*
 * Turns samples into statistics, ratios and results, one row a figure. Programs are known by
 * position alone: 0 is the reader, the one judged, 1 the baseline in figure_rows, and the last the
 * limit in limit_rows. A row refers to its figure and the ideal bytes without copying them, so
 * both must outlive it.
 */
#include "bench/rows.h"

#include <cmath>
#include <cstdio>

namespace bench {

std::vector<FigureRow> figure_rows(const std::vector<Figure>& figs,
                                   const std::vector<Gathered>& runs, const IdealFigures& ideal) {
  std::vector<FigureRow> rows;
  for (const Figure& f : figs) {
    FigureRow row{.fig = f};
    for (const Gathered& g : runs) {
      auto it = g.values.find(f.id);
      if (it == g.values.end() && !f.stand_in.empty()) it = g.values.find(f.stand_in);
      // A program without samples still gets a cell, made from an empty vector, so that the cells
      // stay in step with `runs`; the code below needs at least two.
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
    if (f.target.meets) row.result = f.target.meets(td, base);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<LimitRow> limit_rows(const LimitRounds& limits, bool quick) {
  std::vector<LimitRow> rows;
  for (const LimitFigure& f : limit_figures()) {
    auto it = limits.values.find(f.id);
    if (it == limits.values.end()) continue;
    const std::vector<std::vector<double>>& by_program = it->second;
    const std::size_t limit = by_program.size() - 1;
    LimitRow row{.fig = f};
    for (const std::vector<double>& v : by_program) {
      row.values.push_back(stats_of(v));
      row.figure.push_back(f.mean ? mean_of(v) : row.values.back().median);
    }
    for (std::size_t i = 0; i < by_program.size(); ++i) {
      std::vector<double> r;
      if (f.ratio == LimitFigure::Ratio::kPerRound && i != limit) {
        // A limit value of 0 gives NAN, not a division by zero. The limit needs at least as many
        // rounds as each other program.
        for (std::size_t k = 0; k < by_program[i].size(); ++k)
          r.push_back(by_program[limit][k] > 0 ? by_program[i][k] / by_program[limit][k] : NAN);
      }
      row.ratios.push_back(stats_of(r));
      std::optional<double> ratio;
      // The median of the ratios is not the ratio of the medians: 10, 12, 30 against 5, 4, 10
      // gives 2, 3, 3 and so 3, not 12 / 5 = 2.4.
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

int top_after(const Program& p, const std::vector<Key>& keys) {
  int top = 1;
  for (Key k : keys) top = p.step(top, k);
  return top;
}
}  // namespace bench
