// SVF landscape images: size pre-read, reader and ID image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

void svf_read_size(RunState& run);
// Before the grid is sized: ends the run for an in_image too short for the
// rows and columns of its header, as the read would.
void svf_check_holds(RunState& run);
void svf_read(RunState& run, const std::string& path, Landscape& land);
void write_svf(RunState& run, const std::string& id_name, const std::vector<PatchId>& id_map);

}  // namespace zelmora
