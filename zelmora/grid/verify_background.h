// Background verification for images that hold only one kind of background.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

// Reclassifies background patches as interior or exterior in image, with
// the marks cleared afterwards.
void verify_background(RunState& run);

}  // namespace zelmora
