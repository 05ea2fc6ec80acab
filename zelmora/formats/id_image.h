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

}  // namespace zelmora
