// SVF landscape images: size pre-read, reader and ID image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/formats/id_target.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

void svf_read_size(RunParams& p, std::FILE* out);
// Before the grid is sized: ends the run for an in_image too short for the
// rows and columns of its header, as the read would.
void svf_check_holds(const RunParams& p, std::FILE* out);
void svf_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);
void write_svf(const IdImageTarget& t, const std::string& id_name,
               const std::vector<PatchId>& id_map);

}  // namespace zelmora
