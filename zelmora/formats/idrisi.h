// IDRISI landscape images: documentation file, size pre-read, reader, category names and ID image
// writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/grid/landscape.h"

namespace zelmora {

void idrisi_read_size(RunState& run);
// Before the grid is sized: ends the run for an image file that cannot hold
// the rows x columns of its documentation (as the read would) or, binary,
// holds more.
void idrisi_check_holds(RunState& run);
void idrisi_read(RunState& run, const std::string& path, Landscape& land);
void idrisi_read_names(RunState& run);
// A category's name as the reports show it: blanks at either end removed,
// those inside replaced by "_", "no_name" when nothing is left.
std::string idrisi_category_name(const std::string& text);

void idrisi_write(RunState& run, const std::string& id_name, const std::vector<PatchId>& id_map,
                  bool integer_data, int largest_id);

}  // namespace zelmora
