/*
 * Matches a regular file's first four bytes against fixed signatures and turns a match into a
 * warning, without stopping the run.
 */
#include "common/tiff_signature.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace console {

bool has_tiff_signature(const std::string& path) {
  // A pipe or device is never opened a second time: what it gave here would
  // be lost to the reader.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[4] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Without this, a three-byte file "II*" would match, since the zero-filled fourth byte completes
  // the signature.
  if (got != sizeof head) return false;
  static constexpr unsigned char kSignatures[4][4] = {
      {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  for (const auto& s : kSignatures)
    if (std::memcmp(head, s, sizeof head) == 0) return true;
  return false;
}

bool warn_if_tiff(const char* program, const std::string& path, const std::string& what,
                  const std::string& advice) {
  if (!has_tiff_signature(path)) return false;
  // Pending standard output goes first, so the warning follows it when both streams reach the same
  // terminal or log.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %s is a TIFF file, read here as %s; %s\n", program,
               path.c_str(), what.c_str(), advice.c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace console
