// The patch report: .patch rows and the .full patch blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void write_patch_header(std::FILE* f);
void write_patch_report(RunState& run, int k, int j, std::int32_t num_patches);

}  // namespace zelmora
