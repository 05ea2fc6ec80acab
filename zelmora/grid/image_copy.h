// The pristine copy of the landscape grid: stages mark image freely and get
// the loaded codes back with restore_image. The first call of either
// operation loads the landscape image.
#pragma once

#include "zelmora/driver/run.h"

namespace zelmora {

// Copies image_copy over image (loading the image first if needed).
void restore_image(RunState& run);

// Copies image over image_copy (loading the image first if needed).
void save_image(RunState& run);

}  // namespace zelmora
