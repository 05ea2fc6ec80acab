#include "common/file_name.h"

#include "common/fatal.h"

namespace console {

std::string file_name_argument(const char* text, const char* which, std::FILE* out, int status) {
  std::string name = text;
  if (name.size() > kMaxFileName) {
    std::fprintf(out, "Error: %s file name longer than %zu characters\n", which, kMaxFileName);
    throw Fatal{status};
  }
  return name;
}

}  // namespace console
