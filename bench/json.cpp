/*
 * Writes one benchmark run's results to standard output as a single JSON object, straight to the
 * stream with no tree built first. Commas and brackets are therefore right only because the pieces
 * are written in a fixed order: settings, programs, figures, limit, failures, then the optional
 * raw bytes. The small helpers escape text, turn unusable numbers into null and separate list
 * items. Results are held in parallel lists, so one program index picks out a program's name, its
 * first run and its column in each row.
 */
#include "bench/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "bench/figures.h"
#include "bench/keys.h"
#include "bench/terminal.h"

namespace bench {
namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(std::optional<double> v) {
  // JSON has no NaN or infinity, so both become null, as an absent value does.
  if (!v || !std::isfinite(*v)) return "null";
  char buf[64];
  // Six significant digits are kept: 1234567 is written as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.6g", *v);
  return buf;
}

// A target's verdict: met, missed, or null where it was not judged.
const char* json_verdict(std::optional<bool> met) {
  return met ? (*met ? "true" : "false") : "null";
}

// A list, its items written by `item` and separated by commas.
template <typename T, typename F>
void json_list(std::ostream& o, const T& items, F item) {
  // The comma goes before each item but the first, so an empty list writes nothing; the caller
  // writes the brackets.
  bool first = true;
  for (const auto& x : items) {
    if (!first) o << ", ";
    first = false;
    item(x);
  }
}

// A figure's rounds: median, mean, quartiles, extremes and their count.
void json_rounds(std::ostream& o, const Stats& s, std::optional<double> mean) {
  std::vector<double> v;
  for (double x : s.samples) {
    // NaN has no place in an ordering and would break the sort, so such rounds are dropped, and
    // "rounds" counts only those left.
    if (!std::isnan(x)) v.push_back(x);
  }
  std::sort(v.begin(), v.end());
  auto quartile = [&](std::size_t q) -> std::optional<double> {
    // With no values, size() - 1 would wrap round to a huge index.
    if (v.empty()) return std::nullopt;
    // Takes an actual sample, rounding the index down, without interpolation: of 6 values, q1 is
    // v[1] (5 / 4) and q3 is v[3] (15 / 4).
    return v[(v.size() - 1) * q / 4];
  };
  o << "{\"rounds\": " << v.size() << ", \"median\": " << json_number(s.median)
    << ", \"mean\": " << json_number(mean) << ", \"q1\": " << json_number(quartile(1))
    << ", \"q3\": " << json_number(quartile(3)) << ", \"min\": " << json_number(s.min)
    << ", \"max\": " << json_number(s.max) << "}";
}

void print_limit_json(const Results& r, const std::vector<LimitRow>& rows) {
  std::ostream& o = std::cout;
  o << "  \"limit\": {\"start_rounds_per_run\": " << r.limits.start_rounds
    << ", \"down_rounds_per_run\": " << r.limits.down_rounds << ", \"figures\": [";
  json_list(o, rows, [&](const LimitRow& row) {
    o << "\n    {\"id\": " << json_string(row.fig.id)
      << ", \"label\": " << json_string(row.fig.label)
      << ", \"unit\": " << json_string(row.fig.unit)
      << ", \"figure\": " << json_string(row.fig.mean ? "mean" : "median");
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      // The last column belongs to the limit program, which is not in the lineup; the columns
      // before it follow the lineup's order. The limit gets no ratio to itself.
      const bool limit = i + 1 == row.values.size();
      o << ", " << json_string(limit ? "limit" : r.lineup.programs[i].name)
        << ": {\"figure\": " << json_number(row.figure[i]) << ", \"values\": ";
      json_rounds(o, row.values[i], mean_of(row.values[i].samples));
      if (!limit) {
        o << ", \"ratio_to_limit\": " << json_number(row.ratio[i]);
        if (row.fig.ratio == LimitFigure::Ratio::kPerRound) {
          o << ", \"ratio_rounds\": ";
          json_rounds(o, row.ratios[i], mean_of(row.ratios[i].samples));
        }
      }
      o << "}";
    }
    if (!row.target.empty()) {
      o << ", \"target\": " << json_string(row.target)
        << ", \"pass\": " << json_verdict(row.result);
    }
    o << "}";
  });
  // Ends in a comma, so another member must follow; print_json writes "failures" next.
  o << "]},\n";
}

}  // namespace

void print_json(const Results& r, const std::vector<FigureRow>& rows,
                const std::vector<LimitRow>& limit) {
  const std::vector<Program>& programs = r.lineup.programs;
  std::ostream& o = std::cout;
  o << "{\n  \"mode\": " << json_string(r.quick ? "quick" : "full") << ",\n";
  o << "  \"runs\": " << r.runs << ",\n  \"idle_ms\": " << r.idle_ms << ",\n";
  o << "  \"terminal\": {\"rows\": " << kScreenRows << ", \"cols\": " << kScreenCols
    << ", \"term\": " << json_string(std::string(kTermName)) << "},\n";
  o << "  \"programs\": [";
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    // A program without a first run is taken as not using application cursor keys.
    const bool app = r.first[i] != nullptr && r.first[i]->application_keys;
    o << (i ? ", " : "") << "{\"name\": " << json_string(p.name)
      << ", \"application_cursor_keys\": " << (app ? "true" : "false") << ", \"keys\": {";
    json_list(o, kAllKeys, [&](Key k) {
      o << json_string(std::string(key_name(k))) << ": " << json_string(p.key(k, app));
    });
    o << "}, \"quit\": " << json_string(p.quit_key)
      << ", \"paste_final_top\": " << top_after(programs[i], r.paste) << "}";
  }
  o << "],\n  \"paste_keys\": " << r.paste.size() << ",\n  \"figures\": [\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FigureRow& row = rows[i];
    const Figure& f = row.fig;
    o << "    {\"id\": " << json_string(f.id) << ", \"label\": " << json_string(f.label)
      << ", \"unit\": " << json_string(unit_name(f.unit));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Stats& s = row.cells[p];
      o << ", " << json_string(programs[p].name) << ": {\"median\": " << json_number(s.median)
        << ", \"min\": " << json_number(s.min) << ", \"max\": " << json_number(s.max)
        << ", \"samples\": [";
      // Unlike json_rounds, this keeps NaN samples, as null, so each value stays at its place in
      // the list.
      json_list(o, s.samples, [&](double v) { o << json_number(v); });
      o << "]}";
    }
    o << ", \"ratio_" << r.lineup.reader().name << "_" << r.lineup.baseline().name
      << "\": " << json_number(row.ratio) << ", \"ideal\": " << json_number(f.ideal);
    if (!f.ideal_how.empty()) o << ", \"ideal_how\": " << json_string(f.ideal_how);
    if (row.ideal_bytes) o << ", \"ideal_bytes\": " << json_string(*row.ideal_bytes);
    // Without a target both members are left out; a target that was not judged still appears, with
    // "pass" null.
    if (!f.target.text.empty()) {
      o << ", \"target\": " << json_string(f.target.text)
        << ", \"pass\": " << json_verdict(row.result);
    }
    if (!row.note.empty()) o << ", \"note\": " << json_string(row.note);
    // The comma depends on the index here because it ends the line, and the last row must have
    // none.
    o << "}" << (i + 1 < rows.size() ? "," : "") << "\n";
  }
  o << "  ],\n";
  print_limit_json(r, limit);
  o << "  \"failures\": [";
  json_list(o, r.failures, [&](const Failure& f) {
    o << "{\"program\": " << json_string(f.program) << ", \"run\": " << f.run
      << ", \"what\": " << json_string(f.what) << ", \"screen\": " << json_string(f.screen) << "}";
  });
  o << "]";
  // The bytes are those of program 0 but carry the reader's name, which relies on the reader being
  // first in the lineup. This part is optional, so it brings its own leading comma.
  if (r.raw && r.first[0] != nullptr) {
    o << ",\n  \"" << r.lineup.reader().name << "_raw\": {";
    json_list(o, r.first[0]->raw, [&](const auto& kv) {
      o << json_string(kv.first) << ": " << json_string(kv.second);
    });
    o << "}";
  }
  o << "\n}\n";
}

}  // namespace bench
