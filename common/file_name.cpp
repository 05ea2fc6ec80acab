/*
 * Turns a command-line file name into a string, or stops the tool with a Fatal when it is too
 * long.
 */
#include "common/file_name.h"

#include <cctype>

#include "common/fatal.h"

namespace console {

std::string file_name_argument(const char* text, const char* which, std::FILE* out,
                               ExitStatus status) {
  std::string name = text;
  // A name of exactly 239 characters passes and one of 240 is refused.
  if (name.size() > kMaxFileName) {
    std::fprintf(out, "Error: %s file name longer than %zu characters\n", which, kMaxFileName);
    std::string lower = which;
    if (!lower.empty())
      lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    throw Fatal{status, lower + " file name of " + std::to_string(name.size()) +
                            " characters: longer than " + std::to_string(kMaxFileName)};
  }
  return name;
}

}  // namespace console
