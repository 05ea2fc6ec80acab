// The landscape grid between stages: the stages mark cells beside the grid
// (Grid::marks) and restore_image clears their marks, so that the grid reads
// as loaded again. The first call of either operation loads the landscape
// image.
#pragma once

#include "zelmora/driver/run.h"

namespace zelmora {

// Clears every mark (loading the image first if needed).
void restore_image(RunState& run);

// Takes the image as it stands (a background check may have reclassified
// background cells) as the landscape the stages work on: the marks are
// cleared (loading the image first if needed).
void save_image(RunState& run);

}  // namespace zelmora
