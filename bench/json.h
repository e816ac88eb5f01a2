// The results as JSON, every value of every run and round in it.
#pragma once

#include <vector>

#include "bench/report.h"
#include "bench/rows.h"

namespace bench {

void print_json(const Results& r, const std::vector<FigureRow>& rows,
                const std::vector<LimitRow>& limit);

}  // namespace bench
