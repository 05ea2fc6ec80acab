// The report on standard output and the output file of either mode.
#pragma once

#include <cstdio>

#include "gridprep/arguments.h"
#include "gridprep/background.h"
#include "gridprep/convert.h"

namespace gridprep {

// The tally must be sorted.
void print_report(const Conversion& c, std::FILE* out);

// Mode 1 writes the class list, mode 2 the landscape image (no other mode
// passes the arguments); a streamed raster's image was written during the
// count, and only how that went is told here. A file that cannot be opened
// or written is a failure.
void write_output(const Arguments& args, Conversion& c, std::FILE* out);

}  // namespace gridprep
