/*
 * Classifies a command line by exact comparison and formats the version line; callers act on the
 * result.
 */
#include "common/standard_flags.h"

#include <cstring>

#include "common/version.h"

namespace console {

StandardFlag standard_flag(int argc, const char* const* argv) {
  // argc counts the program name, so 2 means one argument.
  if (argc != 2 || argv[1] == nullptr) return StandardFlag::none;
  const char* a = argv[1];
  if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) return StandardFlag::help;
  if (std::strcmp(a, "--version") == 0) return StandardFlag::version;
  return StandardFlag::none;
}

void print_version(std::FILE* out, const char* program) {
  std::fprintf(out, "%s %s\n", program, kSuiteVersion);
}

}  // namespace console
