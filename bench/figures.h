// The catalogue of figures the benchmark shows, each with the target the reader must meet: the
// figures of the runs, and those set beside the limit programs.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/ideal.h"
#include "bench/programs.h"
#include "bench/stats.h"

namespace bench {

enum class Unit { kMs, kBytes, kTicks, kKb };

const char* unit_name(Unit u);
// A value as the table shows it in its unit ("hung" for a wait that never ended).
std::string value_text(double v, Unit u);

// The test of a target: on the reader's figures and those of the pager the targets are set
// against; nullopt when there is nothing to judge.
using TargetTest = std::function<std::optional<bool>(const Stats& reader, const Stats& baseline)>;

// A target the reader must meet: its text, and the test (none when there is no target).
struct Target {
  std::string text = {};
  TargetTest meets = {};
};

struct Figure {
  std::string id;
  std::string label;
  Unit unit;
  // The limit for the reader's screen change, and how it is reached.
  std::optional<double> ideal = std::nullopt;
  std::string ideal_how = {};
  Target target = {};
  std::string stand_in = {};  // shown for a program that has no such figure
};

// The figures in the table's order, their byte limits and targets set from `ideal`, some times
// and memory against `baseline`'s; with `quick` no time is judged. `idle_ms`: how long the idle
// CPU is measured.
std::vector<Figure> figures(const IdealFigures& ideal, const Program& baseline, bool quick,
                            int idle_ms);

struct LimitFigure {
  std::string id, label, unit;
  // The figure is the mean of the rounds (a CPU total over the Downs), else the median.
  bool mean = false;
  // The ratio to the limit: the median of the rounds' own, the figures' (where one round's figure
  // is too coarse to divide by: a few microseconds of CPU), or none.
  enum class Ratio { kPerRound, kOfFigures, kNone } ratio;
  double ratio_target = NAN;  // the reader's ratio to the limit at most this (NaN: none)
  double value_target = NAN;  // the reader's figure at most this (NaN: none)
};

// The figures of the rounds against the limit programs, in the table's order.
const std::vector<LimitFigure>& limit_figures();
// A value of the rounds as the table shows it in `unit`.
std::string limit_value_text(double v, const std::string& unit);

}  // namespace bench
