// The patch-ID image, written in the input image's format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

// Writes id_map as the ID image named after in_image.
void write_id_image(RunState& run, int largest_id);

// Reads the input ID image (id_mode 3) into id_map by the reader of
// data_type. A raw or ASCII ID image must hold exactly the landscape's cells; for
// data_type 3 a file of two bytes a cell is the 16-bit ID image that a run
// with more than 255 patches wrote, and is read as such.
void read_id_image(RunState& run);

// The ID image's name: in_image up to its first "." (the whole name when it
// has none), then ".ID". An IDRISI ID image is this name plus ".doc" and ".img".
std::string id_image_name(const std::string& in_image);

// Ends the run (before anything is read) when id_mode 1 would write the ID
// image over the landscape's own file: a landscape named land.ID, say.
void check_id_image_target(RunState& run);

// The ASCII and raw binary ID image writers (width 1 or 2 bytes).
void write_ascii_id_image(RunState& run, const std::string& id_name,
                          const std::vector<Cell>& id_map);
void write_raw_id_image(RunState& run, const std::string& id_name, const std::vector<Cell>& id_map,
                        int width);

}  // namespace zelmora
