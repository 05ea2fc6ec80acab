// Landscape accumulators: summed over the classes, read by the landscape report.
#pragma once

namespace zelmora {

struct LandAccum {
  // Reset by the run driver before the boundary pass.
  double land_max_area = -9999.0;
};

}  // namespace zelmora
