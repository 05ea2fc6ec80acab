// The sides between the landscape (class and interior-background cells) and
// what lies outside it, and between interior background and class cells.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// Those sides of image (rows x cols codes, as the class stage reads them),
// counted in row blocks on executor.
std::int32_t boundary_pass(const std::vector<Cell>& image, int rows, int cols,
                           const Executor& executor);

}  // namespace zelmora
