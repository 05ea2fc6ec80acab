#include "zelmora/patch/class_stage.h"

#include "zelmora/patch/class_parts.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/measure_patch.h"
#include "zelmora/patch/nearest_neighbours.h"
#include "zelmora/support/allocate.h"

namespace zelmora {

void size_patch_values(PatchValues& values, const PatchValues& like, std::size_t n) {
  each_patch_value(values, like, [n](auto& v, const auto& l) {
    if (!l.empty()) v.assign(n, {});
  });
}

void size_measured_values(PatchValues& values, const RunParams& params, std::size_t n) {
  values.ext_npts.assign(n, 0);
  values.core_area_patches.assign(n, 0);
  values.patchid.assign(n, 0);
  values.area.assign(n, 0.0);
  values.perimeter.assign(n, 0.0f);
  values.core_area.assign(n, 0.0);
  values.core_area_index.assign(n, 0.0f);
  values.shape.assign(n, 0.0f);
  values.fractal.assign(n, 0.0f);
  if (params.use_weights) values.edge_contrast.assign(n, 0.0f);
  if (params.pattern_on) {
    values.patch_cells.assign(n, 0);
    values.patch_sides.assign(n, 0);
    values.gyrate.assign(n, 0.0);
    values.contig.assign(n, 0.0);
    values.circle.assign(n, 0.0);
  }
}

void size_patch_values(PatchValues& values, const RunParams& params, std::size_t n) {
  size_measured_values(values, params, n);
  if (params.nn_on) values.near_neigh_dist.assign(n, 0.0);
  if (params.prox_on) values.prox.assign(n, 0.0f);
}

void scan_class(ClassRun& run, int k) {
  const RunParams& p = run.params;
  PatchNumbering& d = run.numbering;
  const PrescanLists& a = run.lists;
  PatchValues& v = run.values;
  run.class_edges = ClassEdges{};
  d.npatch = 0;
  // The class's row of the pair edges starts empty.
  const auto side = static_cast<std::size_t>(std::max(run.tables.side(), 0));
  allocate_or_fail("\nERROR! Can not allocate space for edge!",
                   [&] { v.edge_row.assign(side, 0); });
  if (run.scratch.edgetype.size() != side)
    allocate_or_fail("\nERROR! Can not allocate space for edgetype!",
                     [&] { run.scratch.edgetype.assign(side, 0); });

  const int cols = p.cols;
  auto take_patch = [&](int c, int r) {
    const std::int32_t n = find_patch(run, c, r, k);
    advance_patch_id(d);
    const std::size_t np = static_cast<std::size_t>(d.npatch);
    if (p.id_mode == IdMode::read)
      v.patchid[np] = id_target(run.grid)[cell_index(cols, r, c)];
    else if (p.id_mode == IdMode::write || (p.id_mode == IdMode::none && p.patch_out))
      v.patchid[np] = d.patch_id;
    measure_patch(run, n, k, d.npatch);
    if (p.nn_on) v.near_neigh_dist[np] = 0.0;
    if (p.prox_on) v.prox[np] = 0.0f;
    d.npatch += 1;
  };

  const std::int32_t j = class_position(a, k);
  if (j >= 0 && a.patch_first.size() == a.patchtype.size() + 1) {
    // A record of the class's own (none sized by its caller) holds values for
    // the class's patches.
    const auto patches = static_cast<std::size_t>(
        std::max(a.class_patches[static_cast<std::size_t>(j)], std::int32_t{0}));
    if (v.area.size() < patches)
      allocate_or_fail("\nERROR! Can not allocate space for area!",
                       [&] { size_patch_values(v, p, patches); });
    // A large class on threads the class loop leaves spare.
    if (run.spare != nullptr && measure_class_in_parts(run, k, j, *run.spare)) return;
    // The patches start where the pre-scan found them, in scan order: no
    // pass over the grid per class.
    fit_patch_lists(run, a.class_largest[static_cast<std::size_t>(j)]);
    if (p.nn_on) {
      // Room for every cell of the class as an edge cell: the lists never
      // move, and only the pages their entries take are ever touched.
      ClassEdges& e = run.class_edges;
      const auto cells = static_cast<std::size_t>(a.class_cells[static_cast<std::size_t>(j)]);
      allocate_or_fail("\nERROR Failed to allocate memory for patch boundary\n", [&] {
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
}

void class_stage(ClassRun& run, int k) {
  scan_class(run, k);
  if (run.params.has_border) border_edges(run, k);
  if (run.params.nn_on) nearest_neighbours(run);
}

}  // namespace zelmora
