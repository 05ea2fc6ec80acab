// IDRISI landscape images: documentation file, size pre-read, reader, category names and ID image
// writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/formats/id_target.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/params/run_params.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

void idrisi_read_size(RunParams& p);
// Before the grid is sized: ends the run for an image file that cannot hold
// the rows x columns of its documentation (as the read would) or, binary,
// holds more.
void idrisi_check_holds(const RunParams& p);
void idrisi_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land);
void idrisi_read_names(const std::string& base, const std::vector<std::int16_t>& patchtype,
                       std::int32_t num_classes, ClassTables& tables);
// A category's name as the reports show it: blanks at either end removed,
// those inside replaced by "_", "no_name" when nothing is left.
std::string idrisi_category_name(const std::string& text);

void idrisi_write(const IdImageTarget& t, const std::string& id_name,
                  const std::vector<PatchId>& id_map, bool integer_data, int largest_id);

}  // namespace zelmora
