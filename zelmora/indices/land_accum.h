// Landscape accumulators: summed over the classes by the class stage, read by
// the landscape report. The run driver resets them before the class loop
// (run.land = LandAccum{} gives the starting values below).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zelmora/indices/pattern_figures.h"

namespace zelmora {

struct LandAccum {
  double land_area = 0.0;     // total area of all patches (ha)
  double land_area_sq = 0.0;  // sum of squared patch areas
  float land_max_area = -9999.0f;
  float land_shape = 0.0f;
  float land_shape_aw = 0.0f;  // shape weighted by area over the landscape area
  float land_fractal = 0.0f;
  float land_fractal_aw = 0.0f;
  double land_core = 0.0;
  double land_core_sq = 0.0;
  std::int32_t land_ncore = 0;
  float land_cai = 0.0f;  // sum of core area over area, per patch
  float land_eci = 0.0f;  // sum of edge contrast over perimeter, per patch
  float land_eci_aw = 0.0f;
  float land_ec = 0.0f;  // contrast-weighted edge of the patches (m)
  double land_nn = 0.0;
  double land_nn_sq = 0.0;
  std::int32_t land_nn_count = 0;  // patches with a nearest neighbour above 0
  float land_prox = 0.0f;
  std::int32_t xy_count = 0;  // entries of xx and yy filled so far

  // Contrast-weighted side count of the whole landscape, set by land_edges.
  float land_cw = 0.0f;
  // The landscape's contagion when the class loop has counted it on a
  // worker it left free; counted by the landscape stage otherwise.
  std::optional<float> contagion;

  // With pattern_on: the pattern sums over all patches, and each class's
  // like sides (counted from both cells), cells and pattern figures (the
  // class rows' CSV-only columns), in class order.
  PatternSums pattern;
  std::vector<std::int64_t> class_like_sides;
  std::vector<std::int64_t> class_cells;
  std::vector<std::array<ReportRow, kClassPatternFigures>> class_pattern;
};

}  // namespace zelmora
