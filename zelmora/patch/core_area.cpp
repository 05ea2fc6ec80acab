#include "zelmora/patch/core_area.h"

#include <cstdio>
#include <new>

#include "zelmora/patch/walk_fill.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

namespace {

template <typename T>
void make_room(RunState& run, std::vector<T>& list, std::int32_t n, const char* message) {
  if (list.size() >= static_cast<std::size_t>(n)) return;
  allocate_or_fail(run.out, message, [&] { list.resize(static_cast<std::size_t>(n)); });
}

// Depths are bounded as if they were still 16-bit marks, which could not go
// below -32767 (a depth of 32765 side steps); no patch of a grid of 32767
// cells a side is that deep.
constexpr std::int32_t deepest_mark_depth = 32765;

}  // namespace

void core_stage(RunState& run, std::int32_t n, std::int32_t p) {
  PatchScratch& s = run.class_edges.scratch;
  PatchArrays& a = run.arrays;
  std::vector<Cell>& image = run.grid.image;
  const int rows = run.params.rows;
  const int cols = run.params.cols;

  make_room(run, s.layer_x, n, "\nERROR! corearea: can not allocate space for temp_x");
  make_room(run, s.layer_y, n, "\nERROR! corearea: can not allocate space for temp_y");

  // Depth labelling as a breadth-first layering from all edge cells at once:
  // the cells are listed layer after layer, the cells d side steps from the
  // nearest edge cell forming layer d. Depths are told by position in the
  // list, never written into the grid, so no depth can be mistaken for a
  // mark; a cell is taken by writing EDGE_MARK into it.
  std::int32_t tail = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const int x = a.stackx[i];
    const int y = a.stacky[i];
    if (image[cell_index(cols, y, x)] == EDGE_MARK) {
      s.layer_x[tail] = static_cast<std::int16_t>(x);
      s.layer_y[tail] = static_cast<std::int16_t>(y);
      ++tail;
    }
  }
  // Core cells are those at least edge_cells deep: the list from the start
  // of layer edge_cells on (all of it with edge_cells 0 or less).
  const std::int32_t edge_cells = run.params.edge_cells;
  std::int32_t core_start = edge_cells <= 0 ? 0 : -1;
  std::int32_t begin = 0;
  for (std::int32_t d = 1; begin < tail; ++d) {
    const std::int32_t end = tail;
    if (d == edge_cells) core_start = end;
    std::int16_t* const lx = s.layer_x.data();
    std::int16_t* const ly = s.layer_y.data();
    Cell* const grid = image.data();
    for (std::int32_t i = begin; i < end; ++i) {
      const int x = lx[i];
      const int y = ly[i];
      // Cells off the grid's rim need no bounds test.
      const bool inner = x > 0 && y > 0 && x < cols - 1 && y < rows - 1;
      for (int k = 0; k < 4; ++k) {
        const int nx = x + neighbour_offsets[k].dx;
        const int ny = y + neighbour_offsets[k].dy;
        if (!inner && (nx < 0 || ny < 0 || nx >= cols || ny >= rows)) continue;
        Cell& cell = grid[cell_index(cols, ny, nx)];
        if (cell != INNER_MARK) continue;
        cell = EDGE_MARK;
        lx[tail] = static_cast<std::int16_t>(nx);
        ly[tail] = static_cast<std::int16_t>(ny);
        ++tail;
      }
    }
    if (tail > end && d >= deepest_mark_depth) {
      std::fprintf(run.out, "\n  patch -- fatal error!");
      throw Fatal{};
    }
    begin = end;
  }
  if (core_start < 0) core_start = tail;

  const std::int32_t c = tail - core_start;
  for (std::int32_t i = core_start; i < tail; ++i) {
    image[cell_index(cols, s.layer_y[i], s.layer_x[i])] = INNER_MARK;
  }

  const float cellsize = run.params.cellsize;
  a.core_area[p] = static_cast<double>(static_cast<float>(c) * cellsize * cellsize) * 0.0001;
  a.core_area_index[p] = static_cast<float>(static_cast<float>(c) / static_cast<float>(n) * 100.0);
  a.core_area_patches[p] = c >= 1 ? corearea(run, core_start, c) : 0;
}

std::int32_t corearea(RunState& run, std::int32_t first, std::int32_t core_cells) {
  PatchScratch& s = run.class_edges.scratch;
  std::vector<Cell>& image = run.grid.image;
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const int neighbours = fill_neighbours(run.params.diag_on);

  make_room(run, s.temp_x, core_cells, "\nERROR! corearea: can not allocate space for temp_x");
  make_room(run, s.temp_y, core_cells, "\nERROR! corearea: can not allocate space for temp_y");

  // Each core area is taken whole by a fill from its first listed cell; the
  // count does not depend on the order the fill visits its cells in.
  std::int32_t count = 0;
  for (std::int32_t i = first; i < first + core_cells; ++i) {
    Cell& start = image[cell_index(cols, s.layer_y[i], s.layer_x[i])];
    if (start != INNER_MARK) continue;
    ++count;
    start = EDGE_MARK;
    std::int32_t top = 0;
    s.temp_x[top] = s.layer_x[i];
    s.temp_y[top] = s.layer_y[i];
    ++top;
    while (top > 0) {
      --top;
      const int x = s.temp_x[top];
      const int y = s.temp_y[top];
      for (int k = 0; k < neighbours; ++k) {
        const int nx = x + neighbour_offsets[k].dx;
        const int ny = y + neighbour_offsets[k].dy;
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        Cell& cell = image[cell_index(cols, ny, nx)];
        if (cell != INNER_MARK) continue;
        cell = EDGE_MARK;
        s.temp_x[top] = static_cast<std::int16_t>(nx);
        s.temp_y[top] = static_cast<std::int16_t>(ny);
        ++top;
      }
    }
  }
  return count;
}

}  // namespace zelmora
