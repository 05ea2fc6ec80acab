// The class-name table and the class-names file.
#pragma once

#include <string>

#include "zelmora/driver/run.h"

namespace zelmora {

// Reads the class-names file: a code and a name per line; names of codes
// that are no class of the image are ignored, a later line wins.
void read_class_names(RunState& run, const std::string& path);
// Stores text as the name of the class at position in patchtype.
void set_class_name(RunState& run, int position, const std::string& text);
// The class's name cut to width characters; "NULL" when there is none.
std::string class_name(const RunState& run, int position, int width);

}  // namespace zelmora
