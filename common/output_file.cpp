#include "common/output_file.h"

#include <cstdio>

namespace console {

WriteResult write_whole_file(const std::string& path, std::initializer_list<Bytes> parts) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return WriteResult::cannot_open;
  bool ok = true;
  for (const Bytes& part : parts)
    if (part.size && std::fwrite(part.data, 1, part.size, f) != part.size) ok = false;
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok ? WriteResult::ok : WriteResult::write_failed;
}

}  // namespace console
