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
// passes the arguments); a streamed raster is read again and converted a
// block at a time (rule gives its bytes). A file that cannot be opened or
// written is a failure.
void write_output(const Arguments& args, const BackgroundRule& rule, Conversion& c, std::FILE* out);

}  // namespace gridprep
