#include "common/raw_raster.h"

#include <cstdio>
#include <new>

namespace console {

ReadResult read_leading_bytes(const std::string& path, std::size_t bytes,
                              std::vector<std::uint8_t>& out) {
  try {
    out.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return ReadResult::no_memory;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::cannot_open;
  std::size_t got = bytes ? std::fread(out.data(), 1, bytes, f) : 0;
  std::fclose(f);
  return got == bytes ? ReadResult::ok : ReadResult::too_short;
}

std::int64_t read_up_to(const std::string& path, std::size_t bytes,
                        std::vector<std::uint8_t>& out) {
  out.assign(bytes, 0);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::size_t got = bytes ? std::fread(out.data(), 1, bytes, f) : 0;
  std::fclose(f);
  return static_cast<std::int64_t>(got);
}

}  // namespace console
