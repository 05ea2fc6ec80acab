/*
 * Moves a landscape that has been read into the run's grid and resets what the stages change
 * there: the marks, and the background codes.
 */
#include "zelmora/grid/landscape.h"

#include <algorithm>
#include <utility>

#include "zelmora/support/allocate.h"

namespace zelmora {

void take_landscape(Grid& grid, Landscape&& land) {
  grid.image = std::move(land.codes);
  // Has to follow the move of the codes, whose size the marks take.
  clear_marks(grid);
  grid.class_min = land.class_min;
  grid.class_max = land.class_max;
  grid.code_limit = land.code_limit;
  grid.landscape_cells = land.landscape_cells;
  grid.bg_kinds = land.bg_kinds;
  grid.exterior_cells = land.exterior_cells;
  grid.interior_cells = land.interior_cells;
  grid.facts = std::move(land.facts);
  grid.read_said = std::move(land.said);
  grid.read_warned = std::move(land.warned);
  grid.loaded = true;
}

void restore_read_codes(Grid& grid) {
  if (grid.bg_kinds != 1) return;
  // With one kind read, one of the two counts is 0: 12 exterior and 0 interior cells turn all
  // background back into EXTERIOR_BG.
  const Cell kind = grid.exterior_cells > 0 ? EXTERIOR_BG : INTERIOR_BG;
  for (Cell& v : grid.image)
    if (v == INTERIOR_BG || v == EXTERIOR_BG) v = kind;
}

void clear_marks(Grid& grid) {
  const std::size_t n = grid.image.size();
  if (grid.marks.size() != n) {
    allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                     [&] { grid.marks.assign(n, UNMARKED); });
    return;
  }
  std::fill(grid.marks.begin(), grid.marks.end(), UNMARKED);
}

}  // namespace zelmora
