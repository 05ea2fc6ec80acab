// Background verification for images that hold only one kind of background.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/patch_arrays.h"

namespace zelmora {

// What the background check reads and changes: the grid (its codes), the
// run's parameters, the fill lists it collects each background patch in
// (growing up to max_patch_size), the stream its messages go to and, under
// --quiet, where its warnings go as well (standard output; none otherwise).
struct BackgroundCheck {
  Grid& grid;
  const RunParams& params;
  ClassScratch& scratch;
  std::int32_t max_patch_size = 0;
  std::FILE* out = stdout;
  std::FILE* warnings = nullptr;
};

// Reclassifies background patches as interior or exterior in the grid's
// codes, with the marks cleared afterwards.
void verify_background(const BackgroundCheck& run);

}  // namespace zelmora
