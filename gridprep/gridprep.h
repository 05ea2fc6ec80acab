// gridprep: a raw raster to an 8-bit landscape image or a class list.
#pragma once

#include <cstdio>

namespace gridprep {

// The whole run; throws Fatal (message printed) on failure.
void run_gridprep(int argc, const char* const* argv, std::FILE* out);

}  // namespace gridprep
