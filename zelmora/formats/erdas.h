// ERDAS landscape images: size pre-read, reader of pack types 0, 1 and 2, and the ID image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/formats/id_target.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

// Reads the header of p.in_image into header, and the size it gives into p.
void erdas_read_size(RunParams& p, std::FILE* out, FormatFacts& header);
// Before the grid is sized: ends the run for an in_image whose pixels do not
// fit the size of its header (read by erdas_read_size): too few, as the read
// would, or more than it gives.
void erdas_check_holds(const RunParams& p, const FormatFacts& header);
void erdas_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);
void erdas_write(const IdImageTarget& t, const std::string& id_name,
                 const std::vector<PatchId>& id_map, int pack_type);

}  // namespace zelmora
