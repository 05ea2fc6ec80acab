// Nearest-neighbour distances and proximity of the current class's patches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void nearest_neighbours(RunState& run);

}  // namespace zelmora
