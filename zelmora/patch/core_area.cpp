#include "zelmora/patch/core_area.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "zelmora/patch/walk_fill.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

namespace {

template <typename T>
void make_room(std::vector<T>& list, std::int32_t n, const char* message) {
  if (list.size() >= static_cast<std::size_t>(n)) return;
  allocate_or_fail(message, [&] { list.resize(static_cast<std::size_t>(n)); });
}

// Depths are bounded as if they were still 16-bit marks, which could not go
// below -32767 (a depth of 32765 side steps); no patch of a grid of 32767
// cells a side is that deep.
constexpr std::int32_t deepest_mark_depth = 32765;

// Number of separate core areas among the cells of code marked MARK_INNER,
// joined with the patch-finding neighbourhood: seeds(seed) calls seed(x, y)
// for cells of which every core area holds at least one (any cell may be
// offered, also one of another code or one already taken). The core cells
// end up MARK_EDGE.
template <typename Seeds>
std::int32_t count_core_areas(ClassRun& run, Cell code, Seeds&& seeds) {
  std::vector<std::uint32_t>& ring = run.class_edges.scratch.ring;
  const Cell* const image = codes_of(run.grid);
  Mark* const marks = marks_of(run.grid);
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const int neighbours = fill_neighbours(run.params.diag_on);

  // Each core area is taken whole by a fill from its first seed, row run by
  // row run: a run of cells still to take is taken at once, and the runs it
  // touches in the rows above and below (diagonally too with diagonals) are
  // kept on a stack by their first cell, each as row << 16 | column. The
  // count does not depend on the order the fill takes its cells in.
  if (ring.empty()) make_room(ring, 1024, "\nERROR! corearea: can not allocate space for temp_x");
  std::size_t size = 0;
  auto push = [&](int x, int y) {
    if (size == ring.size()) {
      std::vector<std::uint32_t> bigger;
      allocate_or_fail("\nERROR! corearea: can not allocate space for temp_x",
                       [&] { bigger.resize(2 * ring.size()); });
      std::copy(ring.begin(), ring.end(), bigger.begin());
      ring.swap(bigger);
    }
    ring[size++] = static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x);
  };
  auto free_cell = [&](std::size_t at) { return image[at] == code && marks[at] == MARK_INNER; };
  const int reach = neighbours == 8 ? 1 : 0;
  std::int32_t count = 0;
  seeds([&](int sx, int sy) {
    if (!free_cell(cell_index(cols, sy, sx))) return;
    ++count;
    push(sx, sy);
    while (size > 0) {
      const std::uint32_t cell = ring[--size];
      const int x = static_cast<int>(cell & 0xFFFFu);
      const int y = static_cast<int>(cell >> 16);
      const std::size_t row = cell_index(cols, y, 0);
      if (!free_cell(row + static_cast<std::size_t>(x))) continue;
      int left = x;
      while (left > 0 && free_cell(row + static_cast<std::size_t>(left - 1))) --left;
      int right = x;
      while (right < cols - 1 && free_cell(row + static_cast<std::size_t>(right + 1))) ++right;
      std::fill(marks + row + left, marks + row + right + 1, MARK_EDGE);
      const int lo = std::max(left - reach, 0);
      const int hi = std::min(right + reach, cols - 1);
      for (const int ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= rows) continue;
        const std::size_t next = cell_index(cols, ny, 0);
        bool in_run = false;
        for (int nx = lo; nx <= hi; ++nx) {
          const bool f = free_cell(next + static_cast<std::size_t>(nx));
          if (f && !in_run) push(nx, ny);
          in_run = f;
        }
      }
    }
  });
  return count;
}

}  // namespace

void core_stage(ClassRun& run, std::int32_t n, std::int32_t p) {
  const int cols = run.params.cols;
  const Mark* const marks = marks_of(run.grid);
  std::int16_t* const lx = run.scratch.stackx.data();
  std::int16_t* const ly = run.scratch.stacky.data();
  // The edge cells moved to the front in the list's order: every cell is
  // written at tail (never past the entry just read) and only an edge cell
  // moves tail on.
  std::int32_t tail = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int16_t x = lx[i];
    const std::int16_t y = ly[i];
    lx[tail] = x;
    ly[tail] = y;
    tail += marks[cell_index(cols, y, x)] == MARK_EDGE;
  }
  core_layers(run, n, tail, p);
}

void core_layers(ClassRun& run, std::int32_t n, std::int32_t edge_count, std::int32_t p) {
  PatchValues& a = run.values;
  const Cell* const image = codes_of(run.grid);
  Mark* const marks = marks_of(run.grid);
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  std::int16_t* const lx = run.scratch.stackx.data();
  std::int16_t* const ly = run.scratch.stacky.data();
  const std::int32_t edge_cells = run.params.edge_cells;
  const float cellsize = run.params.cellsize;
  auto set_core = [&](std::int32_t c, std::int32_t areas) {
    a.core_area[p] = static_cast<double>(static_cast<float>(c) * cellsize * cellsize) * 0.0001;
    a.core_area_index[p] =
        static_cast<float>(static_cast<float>(c) / static_cast<float>(n) * 100.0);
    a.core_area_patches[p] = areas;
  };
  if (edge_cells <= 0) {
    // Every cell is core; the list is whole (the edge cells in front).
    for (std::int32_t i = 0; i < edge_count; ++i) marks[cell_index(cols, ly[i], lx[i])] = MARK_INNER;
    set_core(n, corearea(run, 0, n));
    return;
  }
  // The cells d side steps from the nearest edge cell form layer d (the edge
  // cells layer 0); core cells are those of layers edge_cells and deeper.
  // The layers from 0 to edge_cells - 1 are listed from the front of the
  // patch's list, one after another, as a breadth-first layering from all
  // edge cells at once; a cell is taken by marking it MARK_EDGE. Depths are
  // told by position in the list, never written anywhere. The cells left
  // MARK_INNER are the core cells.
  std::int32_t tail = edge_count;
  // Columns 1 to cols - 2 and rows 1 to rows - 2 (as unsigned offsets from 1)
  // have all four side cells on the grid.
  const auto inner_cols = static_cast<unsigned>(cols - 2);
  const auto inner_rows = static_cast<unsigned>(rows - 2);
  const auto stride = static_cast<std::ptrdiff_t>(cols);
  const Cell code = image[cell_index(cols, ly[0], lx[0])];
  // Once every cell is listed, no layer has more to take.
  std::int32_t begin = 0;
  for (std::int32_t d = 1; d < edge_cells && begin < tail && tail < n; ++d) {
    const std::int32_t end = tail;
    for (std::int32_t i = begin; i < end; ++i) {
      const int x = lx[i];
      const int y = ly[i];
      const auto at = static_cast<std::ptrdiff_t>(cell_index(cols, y, x));
      if (static_cast<unsigned>(x - 1) < inner_cols && static_cast<unsigned>(y - 1) < inner_rows) {
        // All four side cells are on the grid. Each is looked at without a
        // branch: a side cell of another code stands in as the listed cell
        // itself (MARK_EDGE), whose mark is read and written back unchanged,
        // so no mark of another class is touched. A side cell taken is
        // listed at tail; the entry written there for a cell not taken is
        // written over by the next cell listed (tail stays below n: when it
        // reaches n, no cell of the patch is left to list).
        auto visit = [&](std::ptrdiff_t off, int nx, int ny) {
          const std::ptrdiff_t hit = image[at + off] == code;
          const std::ptrdiff_t a = at + (off & -hit);
          const Mark m = marks[a];
          const bool take = m == MARK_INNER;
          marks[a] = take ? MARK_EDGE : m;
          if (tail < n) {
            lx[tail] = static_cast<std::int16_t>(nx);
            ly[tail] = static_cast<std::int16_t>(ny);
          }
          tail += take;
        };
        visit(-stride, x, y - 1);
        visit(1, x + 1, y);
        visit(stride, x, y + 1);
        visit(-1, x - 1, y);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int nx = x + neighbour_offsets[k].dx;
        const int ny = y + neighbour_offsets[k].dy;
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        const std::size_t next = cell_index(cols, ny, nx);
        if (image[next] != code || marks[next] != MARK_INNER) continue;
        marks[next] = MARK_EDGE;
        lx[tail] = static_cast<std::int16_t>(nx);
        ly[tail] = static_cast<std::int16_t>(ny);
        ++tail;
      }
    }
    if (tail > end && d >= deepest_mark_depth) {
      throw Fatal{"\n  patch -- fatal error!",
                  "the run failed; its messages are on standard output"};
    }
    begin = end;
  }
  const std::int32_t c = n - tail;
  if (c < 1) {
    set_core(0, 0);
    return;
  }
  // Every core area holds a cell of layer edge_cells (its shallowest cell:
  // a cell one step shallower is a side cell of it), and every such cell is
  // a side cell of one of layer edge_cells - 1, the cells from begin to
  // tail: the fills start from their side cells still MARK_INNER.
  set_core(c, count_core_areas(run, code, [&](auto&& seed) {
             for (std::int32_t i = begin; i < tail; ++i) {
               const int x = lx[i];
               const int y = ly[i];
               for (int k = 0; k < 4; ++k) {
                 const int nx = x + neighbour_offsets[k].dx;
                 const int ny = y + neighbour_offsets[k].dy;
                 if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
                 seed(nx, ny);
               }
             }
           }));
}

std::int32_t corearea(ClassRun& run, std::int32_t first, std::int32_t core_cells) {
  const std::int16_t* const lx = run.scratch.stackx.data();
  const std::int16_t* const ly = run.scratch.stacky.data();
  const Cell code = codes_of(run.grid)[cell_index(run.params.cols, ly[first], lx[first])];
  return count_core_areas(run, code, [&](auto&& seed) {
    for (std::int32_t i = first; i < first + core_cells; ++i) seed(lx[i], ly[i]);
  });
}

}  // namespace zelmora
