// What the per-patch pass leaves for the class stages: the class's edge sums
// and the edge-cell records of its patches.
#pragma once

namespace zelmora {

struct ClassEdges {
  // Zeroed by the run driver at the start of every class.
  double class_area_sum = 0.0;
};

}  // namespace zelmora
