// A landscape as its reader returns it: its size, its cells' codes after the
// cell intake rule (the two background values recoded), what the intake
// found in them, the facts of its file's header and what the read said. A
// stage that needs the codes as read takes them from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelmora/grid/format_facts.h"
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
  // The background cells the intake found of either kind.
  std::int64_t exterior_cells = 0;
  std::int64_t interior_cells = 0;
  FormatFacts facts;
  // What the read printed, in order: its lines on its message stream and
  // its warnings on standard error, so that a stage that shows the
  // landscape again says the same without reading the file again.
  std::string said;
  std::string warned;
};

// The landscape as the grid the run works on: its codes, the intake's
// findings, its header's facts and what its read said, the marks sized
// beside them and cleared, no patch IDs touched.
void take_landscape(Grid& grid, Landscape&& land);

// The grid's codes as its reader gave them, before the background check:
// with one kind of background read, every background cell goes back to that
// kind (the check only turns background patches into the other kind). Works
// in place, so that no second copy of the codes is kept.
void restore_read_codes(Grid& grid);

// Clears every mark, sizing the marks to the codes: the grid reads as
// loaded again.
void clear_marks(Grid& grid);

}  // namespace zelmora
