// The results as a table for a reader of the terminal.
#pragma once

#include <vector>

#include "bench/report.h"
#include "bench/rows.h"

namespace bench {

void print_table(const Results& r, const std::vector<FigureRow>& rows,
                 const std::vector<LimitRow>& limit);

}  // namespace bench
