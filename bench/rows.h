// The figures with their values: what the table and the JSON show of each, and how it met its
// target.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/keys.h"
#include "bench/programs.h"
#include "bench/report.h"
#include "bench/stats.h"

namespace bench {

// Everything the table and the JSON show of one figure.
struct FigureRow {
  const Figure& fig;
  std::vector<Stats> cells = {};          // by program, in the lineup's order
  std::optional<double> ratio = {};       // the reader's median over the baseline's
  std::optional<double> from_ideal = {};  // the reader's median less the ideal
  const std::string* ideal_bytes = nullptr;
  std::optional<bool> result = {};  // nullopt where there is no target, or it is not judged
  std::string note = {};
};

// One row a figure, from the runs of each program (`runs`, in the lineup's order).
std::vector<FigureRow> figure_rows(const std::vector<Figure>& figs,
                                   const std::vector<Gathered>& runs, const IdealFigures& ideal);

// One figure for each program, the limit last.
struct LimitRow {
  const LimitFigure& fig;
  std::vector<Stats> values = {};                  // the rounds
  std::vector<std::optional<double>> figure = {};  // their median or mean
  std::vector<Stats> ratios = {};  // the rounds' ratios to the limit's, where per round
  std::vector<std::optional<double>> ratio = {};  // the ratio shown; none for the limit
  std::string target = {};
  std::optional<bool> result = {};
};

// One row a limit figure that has rounds; with `quick` none is judged.
std::vector<LimitRow> limit_rows(const LimitRounds& limits, bool quick);

// The line at the top after `keys`, from line 1.
int top_after(const Program& p, const std::vector<Key>& keys);

}  // namespace bench
