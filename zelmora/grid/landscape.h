// A landscape as its reader returns it: its size, its cells' codes after the
// cell intake rule (the two background values recoded), and what the intake
// found in them. A stage that needs the codes as read takes them from here.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmora/grid/grid.h"

namespace zelmora {

struct Landscape {
  int rows = 0;
  int cols = 0;
  std::vector<Cell> codes;  // rows x cols, row-major
  // What the intake found: the class range (codes 0 and above), one past the
  // largest absolute code other than the background values, the class cells,
  // how many kinds of background (exterior, interior) and whether any
  // landscape-border cell.
  int class_min = 0;
  int class_max = 0;
  int code_limit = 0;
  std::int64_t landscape_cells = 0;
  int bg_kinds = 0;
  bool has_border = false;
};

// The landscape as the grid the run works on: its codes and the intake's
// findings, the marks sized beside them and cleared, no patch IDs touched.
void take_landscape(Grid& grid, Landscape&& land);

// Clears every mark, sizing the marks to the codes: the grid reads as
// loaded again.
void clear_marks(Grid& grid);

}  // namespace zelmora
