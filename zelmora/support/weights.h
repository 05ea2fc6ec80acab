// The contrast-weight file and the symmetric contrast matrix.
#pragma once

#include <string>

#include "zelmora/driver/run.h"

namespace zelmora {

// Reads the weight file in two passes: the code range, then the weights.
// Sets matrix_min, matrix_max, matrix_size and creates contrast. Needs the
// loaded image: the file's range must cover every landscape class and
// every landscape-border class of the image.
void read_weight(RunState& run, const std::string& path);

}  // namespace zelmora
