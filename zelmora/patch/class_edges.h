// What the per-patch pass leaves for the class stages: the class's edge sums
// and the edge-cell records of its patches.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zelmora/indices/pattern_formulas.h"
#include "zelmora/support/wide_sum.h"

namespace zelmora {

// One patch's edge cells for the nearest-neighbour search: the bounding box
// of its edge cells and where its cells lie in ClassEdges::edge_x/edge_y.
struct PatchBoundary {
  std::int32_t min_col = 999999;
  std::int32_t min_row = 999999;
  std::int32_t max_col = -999999;
  std::int32_t max_row = -999999;
  std::int32_t first = 0;  // index of the patch's first edge cell
  std::int32_t count = 0;  // number of its edge cells (ext_npts[p])
};

// Working lists of the per-patch pass, kept between patches so that a class
// of many small patches allocates nothing per patch.
struct PatchScratch {
  std::vector<std::int32_t> touched;  // edgetype entries the patch has set
  // The queue of the fill that counts core areas (a ring, a power of two
  // long).
  std::vector<std::uint32_t> ring;
  // The lists behind a patch's form figures (with pattern_on).
  PatchFormScratch form;
};

struct ClassEdges {
  // Zeroed by the run driver at the start of every class.
  double class_area_sum = 0.0;  // sum of area over the class's patches (ha)
  // Sides of the class's cells facing anything else (boundary, background,
  // other classes, border cells of any class).
  WideSum faces_all;
  // Weighted edge behind Total Edge: 1 per side facing another class,
  // bound_wght per side on the grid edge or facing background.
  WideSum edge_len;
  WideSum edge_inner;            // sides facing landscape cells of other classes
  WideSum edge_adj;              // sides facing other classes, landscape or border
  float border_contrast = 0.0f;  // contrast-weighted edge of the border cells (m)
  // With a log: the additions to edge_len are listed in their order instead
  // of made, runs of equal ones as one entry (count << 1 | kind, kind 0 for
  // 1 and 1 for bound_wght), for a class measured in parts to replay.
  std::vector<std::uint32_t>* len_log = nullptr;

  // With nn_on: entry p for the p-th patch of the class, filled by
  // measure_patch. The edge cells of all the class's patches lie one patch
  // after another in edge_x (columns) and edge_y (rows); the nearest
  // neighbour pass may clear them once it is done with the class.
  std::vector<PatchBoundary> patch_bounds;
  std::vector<std::int16_t> edge_x;
  std::vector<std::int16_t> edge_y;

  PatchScratch scratch;

  std::span<const std::int16_t> edge_cols(std::int32_t p) const {
    const PatchBoundary& b = patch_bounds[static_cast<std::size_t>(p)];
    return {edge_x.data() + b.first, static_cast<std::size_t>(b.count)};
  }
  std::span<const std::int16_t> edge_rows(std::int32_t p) const {
    const PatchBoundary& b = patch_bounds[static_cast<std::size_t>(p)];
    return {edge_y.data() + b.first, static_cast<std::size_t>(b.count)};
  }
};

}  // namespace zelmora
