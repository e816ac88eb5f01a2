// What the runs gathered, printed as a table or as JSON, and the reader's figures judged against
// their targets (the catalogue of figures and targets is figures.h).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/ideal.h"
#include "bench/keys.h"
#include "bench/programs.h"
#include "bench/session.h"

namespace bench {

// The programs in the table's order: the reader first, then the pager its targets are set
// against, then the others.
struct Lineup {
  std::vector<Program> programs;
  const Program& reader() const { return programs.front(); }
  const Program& baseline() const { return programs.at(1); }
};

// What the runs of one program gave: by figure, the good runs' values in run order, notes, and
// the bytes written in the run with the most of them.
struct Gathered {
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::set<std::string>> notes;
  std::map<std::string, std::string> worst_raw;
};

struct Failure {
  std::string program;
  int run;
  std::string what;
  std::string screen;
};

// The rounds against the limit programs: by figure ("start.us", "down.us", "down.cpu_us",
// "down.bytes"), by program (the lineup's, then the limit), one value a round, rounds in order.
struct LimitRounds {
  int start_rounds = 0, down_rounds = 0;  // in each run
  std::map<std::string, std::vector<std::vector<double>>> values = {};
};

struct Results {
  bool quick, raw;
  int runs, idle_ms;
  const Lineup& lineup;
  const Lines& lines;
  const IdealFigures& ideal;
  const std::vector<Key>& paste;
  std::vector<Gathered> gathered = {};     // by program, in the lineup's order
  std::vector<const Outcome*> first = {};  // each program's first good run, or null
  std::vector<Failure> failures = {};
  LimitRounds limits = {};
};

// How the reader's figures met their targets.
struct Verdict {
  bool met = true;  // every target it was judged on
  // Each byte target missed, with the figure, the target and the bytes written.
  std::vector<std::string> byte_misses;
};

// Prints the table, or the JSON, and judges the reader's figures.
Verdict print_results(const Results& r, bool json);

}  // namespace bench
