// The contrast-weight file and the symmetric contrast matrix.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void read_weight(RunState& run, const std::string& path);

}  // namespace zelmora
