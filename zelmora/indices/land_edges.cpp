#include <algorithm>
#include <cstdlib>

#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/wide_sum.h"

namespace zelmora {

void land_edges(RunState& run) {
  // Read from the clean copy: a side is counted from the first of its two
  // taking-part cells in visiting order, which is what marking each handled
  // cell COUNTED achieves, so no marks need be written.
  const std::vector<Cell>& grid = clean_grid(run);
  const RunParams& par = run.params;
  ClassEdges& ce = run.class_edges;
  LandAccum& land = run.land;
  const int rows = par.rows;
  const int cols = par.cols;
  const float bw = par.bound_wght;
  const ClassTables& t = run.tables;
  const int msize = t.side();
  // The sums are kept in 32 bits, added in visiting order; a
  // 32-bit sum stops growing at 2^24 sides, so each also runs in 64 bits and
  // takes over once it passes that (larger landscapes only).
  WideSum faces_all, edge_len, edge_adj, land_cw;
  std::vector<std::int32_t>& edge = run.arrays.edge;
  std::fill(edge.begin(), edge.end(), 0);
  const bool weights = par.use_weights && !run.tables.contrast.empty();
  // Pairs outside the matrices (border classes beyond a weight file's
  // range) weigh 0 and are not counted in edge.
  auto weight = [&](int a, int b) {
    const int i = t.slot_of(a), j = t.slot_of(b);
    if (i < 0 || j < 0) return 0.0f;
    return matrix_get(t.contrast, msize, i, j);
  };
  auto takes_part = [](Cell v) { return v >= 0 || v == INTERIOR_BG; };

  // One side of a taking-part cell s: outside the grid, or facing b, which
  // was handled before when `earlier` (north and west).
  auto side = [&](Cell s, bool inside, Cell b, bool earlier) {
    if (!inside) {
      faces_all += 1.0f;
      edge_len += bw;
      if (weights) land_cw += bw;
      return;
    }
    if (b == s || (earlier && takes_part(b))) return;
    faces_all += 1.0f;
    const bool border = b < 0 && b > INTERIOR_BG;
    const bool other_class = b >= 0 || (border && b != -s);
    const bool background = b == EXTERIOR_BG || b == INTERIOR_BG;
    if (other_class) {
      if (s == INTERIOR_BG) {
        edge_len += bw;
      } else {
        edge_len += 1.0f;
        edge_adj += 1.0f;
      }
    } else if (background) {
      edge_len += bw;
    }
    if (weights) {
      if (s == INTERIOR_BG)
        land_cw += bw;
      else if (b >= 0)
        land_cw += (weight(s, b));
      else if (border)
        land_cw += (weight(s, -b));
      else if (background)
        land_cw += bw;
    }
    if (s >= 0 && other_class) {
      const int u = std::abs(static_cast<int>(b));
      const int lo = std::min<int>(s, u), hi = std::max<int>(s, u);
      const int i = t.slot_of(lo), j = t.slot_of(hi);
      if (i >= 0 && j >= 0 && !edge.empty())
        edge[static_cast<std::size_t>(i) * static_cast<std::size_t>(msize) +
             static_cast<std::size_t>(j)] += 1;
    }
  };

  for (int r = 0; r < rows; ++r) {
    const Cell* row = grid.data() + cell_index(cols, r, 0);
    const Cell* up = r > 0 ? row - cols : nullptr;
    const Cell* down = r + 1 < rows ? row + cols : nullptr;
    for (int c = 0; c < cols; ++c) {
      const Cell s = row[c];
      if (!takes_part(s)) continue;
      // North, east, south, west.
      side(s, up != nullptr, up ? up[c] : Cell{0}, true);
      side(s, c + 1 < cols, c + 1 < cols ? row[c + 1] : Cell{0}, false);
      side(s, down != nullptr, down ? down[c] : Cell{0}, false);
      side(s, c > 0, c > 0 ? row[c - 1] : Cell{0}, true);
    }
  }
  ce.faces_all = faces_all.value();
  ce.edge_len = edge_len.value();
  ce.edge_adj = edge_adj.value();
  land.land_cw = land_cw.value();
}

}  // namespace zelmora
