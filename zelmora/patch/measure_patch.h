// Per-patch measures and the border pass.
#pragma once

#include <cstdint>

#include "zelmora/patch/class_stage.h"

namespace zelmora {

// Measures the patch of n cells of class k left by find_patch (cells in
// stackx/stacky, marked VISITED), as ordinal p of its class: its sides by
// what lies beyond them, the class edge sums and the class-pair edges, edge
// and inner marks, its edge cells (with nn_on), the core stage, area,
// perimeter, shape, fractal and edge contrast.
void measure_patch(ClassRun& run, std::int32_t n, int k, std::int32_t p);

// Edges between the landscape and the class's landscape-border cells.
void border_edges(ClassRun& run, int k);

// The fractal dimension of a patch from its cells, sides, perimeter (m) and
// area (ha).
float patch_fractal(std::int32_t n, std::int32_t sides, float perimeter, double area);

}  // namespace zelmora
