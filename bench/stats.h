// A figure's values over the runs or rounds, and what the table and the JSON take from them.
#pragma once

#include <optional>
#include <vector>

namespace bench {

struct Stats {
  std::vector<double> samples;  // in run order; NaN where there was nothing to measure
  std::optional<double> median, min, max;
};

Stats stats_of(std::vector<double> samples);
// The mean of the values measured (NaN left out); nullopt when there is none.
std::optional<double> mean_of(const std::vector<double>& v);

}  // namespace bench
