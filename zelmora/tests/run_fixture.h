// Helpers of the zelmora stage tests: output captured in memory, and a run
// record prepared on a landscape written from text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/reports/patch_report.h"

namespace zelmora::test {

using testkit::Captured;

// A run record whose grid holds the landscape of text, as the reader would
// leave it (no background values recoded).
inline void set_grid(RunState& run, const std::string& text) {
  const testkit::TextGrid g = testkit::parse_grid(text);
  run.params.rows = static_cast<std::int16_t>(g.rows);
  run.params.cols = static_cast<std::int16_t>(g.cols);
  run.grid.image.assign(g.cells.begin(), g.cells.end());
  run.grid.marks.assign(run.grid.image.size(), UNMARKED);
  run.grid.loaded = true;
}

// Where run's reports go, and the patch report's view of class k (position
// j) whose n patches' values are in the run's arrays.
inline ReportTarget report_target(const RunState& run) {
  return {run.params, run.tables, run.options.csv, run.outputs};
}
inline ClassPatches class_patches_of(const RunState& run, int k, int j, std::int32_t n) {
  return {run.values, run.class_edges.class_area_sum, run.grid.landscape_cells, k, j, n};
}

// Reads with read (a reader called on a landscape of run's size, whose codes
// are cells) and keeps what the reader found in the run's grid and
// parameters, as load_grid does.
template <typename Read>
void read_into(RunState& run, std::vector<Cell>& cells, Read&& read) {
  Landscape l;
  l.rows = run.params.rows;
  l.cols = run.params.cols;
  l.codes = std::move(cells);
  struct Back {
    std::vector<Cell>& cells;
    Landscape& l;
    ~Back() { cells = std::move(l.codes); }
  } back{cells, l};
  read(l);
  run.grid.class_min = l.class_min;
  run.grid.class_max = l.class_max;
  run.grid.code_limit = l.code_limit;
  run.grid.landscape_cells = l.landscape_cells;
  run.grid.bg_kinds = l.bg_kinds;
  run.grid.facts = l.facts;
  run.params.has_border = l.has_border;
}

// Quotes bytes for a readable failure message.
inline std::string shown(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n')
      r += "\\n";
    else if (c == '\t')
      r += "\\t";
    else
      r += c;
  }
  return r;
}

}  // namespace zelmora::test
