#include <cstdio>

#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"

namespace zelmora {

void border_edges(ClassRun& run, int k) {
  // Border cells of class k hold -k, and only -1 to -989 are border codes:
  // for class 0 (-0 is 0) or a class of 990 and above the scan would take
  // landscape or background cells for border cells.
  if (k <= 0 || k >= -INTERIOR_BG) return;
  // The border regions are those the pre-scan found, in scan order; their
  // cells are marked as they are taken, the codes stay.

  const RunParams& par = run.params;
  const PrescanLists& a = run.lists;
  const ClassScratch& s = run.scratch;
  std::vector<std::int32_t>& edge_row = run.values.edge_row;
  ClassEdges& e = run.class_edges;
  const ClassTables& t = run.tables;
  const Cell* const image = codes_of(run.grid);
  const int rows = par.rows;
  const int cols = par.cols;
  const int msize = t.side();
  const int row = t.slot_of(k);
  const bool row_ok = row >= 0;
  const auto border = static_cast<Cell>(-k);

  float w = 0.0f;
  auto border_region = [&](int x, int y) {
    const std::int32_t n = find_patch(run, x, y, border);
    for (std::int32_t i = 0; i < n; ++i) {
      const int cx = s.stackx[i];
      const int cy = s.stacky[i];
      for (int d = 0; d < 4; ++d) {
        const int nx = cx + neighbour_offsets[d].dx;
        const int ny = cy + neighbour_offsets[d].dy;
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        const Cell v = image[cell_index(cols, ny, nx)];
        if (v >= 0 && v != k) {
          e.edge_len += 1;
          e.faces_all += 1;
          e.edge_adj += 1;
          const int m = t.slot_of(v);
          if (row_ok && m >= 0) {
            edge_row[static_cast<std::size_t>(m)] += 1;
            if (par.use_weights) w += matrix_get(t.contrast, msize, row, m);
          }
        } else if (v == INTERIOR_BG) {
          e.faces_all += 1;
          if (par.bound_wght > 0) {
            e.edge_len += par.bound_wght;
            w += par.bound_wght;
          }
        }
      }
    }
  };
  const std::int32_t j = class_position(a, k);
  if (j >= 0 && a.border_first.size() == a.patchtype.size() + 1) {
    const auto from = static_cast<std::size_t>(a.border_first[static_cast<std::size_t>(j)]);
    const auto to = static_cast<std::size_t>(a.border_first[static_cast<std::size_t>(j) + 1]);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t at = a.border_seeds[i];
      border_region(static_cast<int>(at % static_cast<std::uint32_t>(cols)),
                    static_cast<int>(at / static_cast<std::uint32_t>(cols)));
    }
  } else {
    // Without the pre-scan's list (a grid set up by hand): the regions in
    // scan order, marked ones passed over.
    const Mark* const marks = marks_of(run.grid);
    for (int y = 0; y < rows; ++y) {
      const Cell* line = image + cell_index(cols, y, 0);
      const Mark* mline = marks + cell_index(cols, y, 0);
      for (int x = next_in_row(line, 0, cols, border); x < cols;
           x = next_in_row(line, x + 1, cols, border))
        if (mline[x] == UNMARKED) border_region(x, y);
    }
  }
  if (par.use_weights) e.border_contrast = w * par.cellsize;
}

}  // namespace zelmora
