// The class-name table and the class-names file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/driver/run.h"

namespace zelmora {

void read_class_names(RunState& run, const std::string& path);
void set_class_name(RunState& run, int position, const std::string& text);
// The class's name cut to width characters; "NULL" when there is none.
std::string class_name(const RunState& run, int position, int width);

}  // namespace zelmora
