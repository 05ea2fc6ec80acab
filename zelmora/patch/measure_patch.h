// Per-patch measures and the border pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

// Measures the patch of n cells of class k left by find_patch, as ordinal p.
void measure_patch(RunState& run, std::int32_t n, int k, std::int32_t p);
// Edges between the class's patches and landscape-border cells.
void border_edges(RunState& run, int k);

}  // namespace zelmora
