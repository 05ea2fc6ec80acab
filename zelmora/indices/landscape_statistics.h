// Landscape indices and the landscape report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void write_land_header(std::FILE* f);
void land_edges(RunState& run);
void landscape_statistics(RunState& run);
float rascont(RunState& run);

// The grid as loaded (and corrected by the background verification), for
// the passes that only read codes.
const std::vector<Cell>& clean_grid(RunState& run);

}  // namespace zelmora
