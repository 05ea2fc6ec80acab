// File names given on a command line, held as the tools' 240-character
// buffers would hold them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "common/fatal.h"

namespace console {

constexpr std::size_t kMaxFileName = 239;

// The name, or a fatal error with `status` after "Error: <which> file name
// longer than 239 characters" on out.
std::string file_name_argument(const char* text, const char* which, std::FILE* out,
                               ExitStatus status);

}  // namespace console
