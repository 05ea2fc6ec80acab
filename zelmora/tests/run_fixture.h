// Helpers of the zelmora stage tests: output captured in memory, and a run
// record prepared on a landscape written from text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/driver/run.h"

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
