/*
 * Boils a figure's samples down to a median with its range, or to a mean, leaving NaN out so that
 * an unmeasured run does not count as a value.
 */
#include "bench/stats.h"

#include <algorithm>
#include <cmath>

namespace bench {

Stats stats_of(std::vector<double> samples) {
  Stats s;
  s.samples = samples;
  std::vector<double> v;
  for (double x : samples) {
    if (!std::isnan(x)) v.push_back(x);
  }
  // Three samples of which one is NaN leave two, whose median is their average.
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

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

}  // namespace bench
