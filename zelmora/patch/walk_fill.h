// The neighbour order and the walk fill that collects the cells of one region
// of the grid. Patch finding, the pre-scan, the core-area count, the border
// pass and the background verification all use this one fill, so their cell
// lists come out in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "zelmora/grid/grid.h"

namespace zelmora {

struct NeighbourOffset {
  int dx;  // column offset
  int dy;  // row offset
};

// N, E, S, W, then NE, SE, SW, NW. A fill with diagonals looks at all eight,
// otherwise (and edge counting always) at the first four.
inline constexpr std::array<NeighbourOffset, 8> neighbour_offsets = {
    {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}};

// The neighbour count of a fill: 8 with diagonals, else 4.
inline int fill_neighbours(bool diag_on) { return diag_on ? 8 : 4; }

// The list a fill writes: column, row and expand flag of each cell of the
// region in the order found (entry 0 is the start cell). Its capacity is the
// smallest of the sizes of x, y and check. live is scratch that the fill
// sizes itself; keeping it between fills avoids allocating per region.
struct FillLists {
  std::vector<std::int16_t>& x;
  std::vector<std::int16_t>& y;
  std::vector<std::uint8_t>& check;
  std::vector<std::int32_t>& live;
};

// Called with the number of cells listed when the list is full and one more
// cell must go in: it enlarges x, y and check, or ends the run (throws).
using ListFull = std::function<void(std::int32_t count)>;

// Collects the region of grid (rows x cols) that holds `code` and is
// connected to (col, row) through the first `neighbours` entries of
// neighbour_offsets. Every cell taken is overwritten with `taken` (which must
// differ from code). Returns the number of cells; they stand in entries 0 to
// count - 1 of the list, whose expand flags end cleared. Entries from count on
// are not touched.
//
// The order is that of the walk: from each listed cell, pass after pass, a
// chain of new cells is followed until its last cell has no untaken neighbour.
// Each pass visits only the entries still able to expand, so the fill is
// linear in the region's cells whatever its shape.
std::int32_t walk_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                       Cell taken, const FillLists& lists, int neighbours, const ListFull& on_full);

// The same fill over codes that stay as they are: a cell is free when it
// holds code and is UNMARKED in marks, and taking it writes `taken` (not
// UNMARKED) into its mark. The start cell is taken whatever its mark. Cells
// and order are those of the fill above on a grid whose taken cells were
// overwritten.
std::int32_t walk_fill(const Cell* grid, Mark* marks, int rows, int cols, int col, int row,
                       Cell code, Mark taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full);

}  // namespace zelmora
