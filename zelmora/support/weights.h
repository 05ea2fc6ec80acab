// The contrast-weight file and the symmetric contrast matrix.
#pragma once

#include <cstdio>
#include <string>

#include "zelmora/grid/grid.h"
#include "zelmora/support/class_tables.h"

namespace zelmora {

// Reads the weight file in two passes: the code range, then the weights.
// Sets matrix_min, matrix_max, matrix_size and creates contrast. Needs the
// loaded grid: the file's range must cover every landscape class and
// every landscape-border class of the image. Says on out that it reads.
void read_weight(std::FILE* out, const std::string& path, const Grid& grid, ClassTables& tables);

}  // namespace zelmora
