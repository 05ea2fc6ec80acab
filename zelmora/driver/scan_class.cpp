#include "zelmora/driver/scan_class.h"

#include <algorithm>
#include <cstdint>

#include "zelmora/driver/class_parts.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

void scan_class(RunState& run, int k) {
  const RunParams& p = run.params;
  DriverState& d = run.driver;
  PatchArrays& a = run.arrays;
  run.class_edges = ClassEdges{};
  d.npatch = 0;

  const int cols = p.cols;
  auto take_patch = [&](int c, int r) {
    const std::int32_t n = find_patch(run, c, r, k);
    advance_patch_id(run);
    const std::size_t np = static_cast<std::size_t>(d.npatch);
    if (p.id_mode == IdMode::read)
      a.patchid[np] = id_target(run.grid)[cell_index(cols, r, c)];
    else if (p.id_mode == IdMode::write || (p.id_mode == IdMode::none && p.patch_out))
      a.patchid[np] = d.patch_id;
    measure_patch(run, n, k, d.npatch);
    if (p.nn_on) a.near_neigh_dist[np] = 0.0;
    if (p.prox_on) a.prox[np] = 0.0f;
    d.npatch += 1;
  };

  const std::int32_t j = class_position(a, k);
  if (j >= 0 && a.patch_first.size() == a.patchtype.size() + 1) {
    // A large class on threads the class loop leaves spare.
    if (run.spare != nullptr && measure_class_in_parts(run, k, j, *run.spare)) {
      d.patches_done += d.npatch;
      return;
    }
    // The patches start where the pre-scan found them, in scan order: no
    // pass over the grid per class.
    fit_patch_lists(run, a.class_largest[static_cast<std::size_t>(j)]);
    if (p.nn_on) {
      // Room for every cell of the class as an edge cell: the lists never
      // move, and only the pages their entries take are ever touched.
      ClassEdges& e = run.class_edges;
      const auto cells = static_cast<std::size_t>(a.class_cells[static_cast<std::size_t>(j)]);
      allocate_or_fail(run.out, "\nERROR Failed to allocate memory for patch boundary\n", [&] {
        e.edge_x.reserve(cells);
        e.edge_y.reserve(cells);
        e.patch_bounds.reserve(
            static_cast<std::size_t>(a.class_patches[static_cast<std::size_t>(j)]));
      });
    }
    const auto from = static_cast<std::size_t>(a.patch_first[static_cast<std::size_t>(j)]);
    const auto to = static_cast<std::size_t>(a.patch_first[static_cast<std::size_t>(j) + 1]);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t at = a.patch_seeds[i];
      take_patch(static_cast<int>(at % static_cast<std::uint32_t>(cols)),
                 static_cast<int>(at / static_cast<std::uint32_t>(cols)));
    }
  } else {
    // Without the pre-scan's list (a grid set up by hand): the class's cells
    // in scan order, those of patches already found passed over.
    const auto code = static_cast<Cell>(k);
    const Cell* const codes = codes_of(run.grid);
    const Mark* const marks = marks_of(run.grid);
    for (int r = 0; r < p.rows; ++r) {
      const Cell* row = codes + cell_index(cols, r, 0);
      const Mark* mrow = marks + cell_index(cols, r, 0);
      for (int c = next_in_row(row, 0, cols, code); c < cols;
           c = next_in_row(row, c + 1, cols, code))
        if (mrow[c] == UNMARKED) take_patch(c, r);
    }
  }
  d.patches_done += d.npatch;
}

void advance_patch_id(RunState& run) {
  DriverState& d = run.driver;
  // IDs never repeat within a run: a landscape of more than 32,766 patches
  // goes on with 32767, 32768, ..., and the ID image widens to hold them.
  d.patch_id += 1;
  d.largest_id = std::max(d.largest_id, d.patch_id);
}

}  // namespace zelmora
