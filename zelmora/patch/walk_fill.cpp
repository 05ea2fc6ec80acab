#include "zelmora/patch/walk_fill.h"

#include "zelmora/patch/walk_fill_plane.h"

namespace zelmora {
namespace {

// Cells taken by overwriting them in the grid.
struct InGrid {
  Cell* g;
  Cell code;
  Cell taken;
  bool free(std::ptrdiff_t at) const { return g[at] == code; }
  void take(std::ptrdiff_t at, int, int) const { g[at] = taken; }
};

// Cells taken by marking them beside a grid that keeps its codes.
struct Marked {
  const Cell* g;
  Mark* m;
  Cell code;
  Mark taken;
  bool free(std::ptrdiff_t at) const { return g[at] == code && m[at] == UNMARKED; }
  void take(std::ptrdiff_t at, int, int) const { m[at] = taken; }
};

}  // namespace

std::int32_t walk_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                       Cell taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full) {
  return fill_detail::fill(InGrid{grid.data(), code, taken}, rows, cols, col, row, lists,
                           neighbours, on_full);
}

std::int32_t walk_fill(const Cell* grid, Mark* marks, int rows, int cols, int col, int row,
                       Cell code, Mark taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full) {
  return fill_detail::fill(Marked{grid, marks, code, taken}, rows, cols, col, row, lists,
                           neighbours, on_full);
}

}  // namespace zelmora
