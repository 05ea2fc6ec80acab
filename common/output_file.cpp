#include "common/output_file.h"

#include <cstdio>

#include "common/fatal.h"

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

void require_written(WriteResult result, std::FILE* out, int status) {
  switch (result) {
    case WriteResult::ok:
      return;
    case WriteResult::cannot_open:
      std::fputs("Error: Unable to open output file\n", out);
      break;
    case WriteResult::write_failed:
      std::fputs("Error: Failure while writing output file\n", out);
      break;
  }
  throw Fatal{status};
}

}  // namespace console
