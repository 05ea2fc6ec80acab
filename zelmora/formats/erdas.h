// ERDAS landscape images: size pre-read, reader of pack types 0, 1 and 2, and the ID image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

void erdas_read_size(RunState& run);
// Before the grid is sized: ends the run for an in_image whose pixels do not
// fit the size of its header (read by erdas_read_size): too few, as the read
// would, or more than it gives.
void erdas_check_holds(RunState& run);
void erdas_read(RunState& run, const std::string& path, Landscape& land);
void erdas_write(RunState& run, const std::string& id_name, const std::vector<PatchId>& id_map,
                 int pack_type);

}  // namespace zelmora
