#include "common/raw_raster.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace console {

namespace {

// Reads up to `bytes` bytes of f onto the end of out, whose capacity already
// holds them. Memory is touched only as the file delivers bytes, a block at a
// time, so a file far shorter than its stated size costs what it holds.
void read_blocks(std::FILE* f, std::size_t bytes, std::vector<std::uint8_t>& out) {
  constexpr std::size_t block = std::size_t{1} << 20;
  while (out.size() < bytes) {
    const std::size_t at = out.size();
    const std::size_t want = std::min(block, bytes - at);
    out.resize(at + want);
    const std::size_t got = std::fread(out.data() + at, 1, want, f);
    if (got < want) {
      out.resize(at + got);
      return;
    }
  }
}

}  // namespace

ReadResult read_leading_bytes(const std::string& path, std::size_t bytes,
                              std::vector<std::uint8_t>& out) {
  out.clear();
  try {
    out.reserve(bytes);
  } catch (const std::bad_alloc&) {
    return ReadResult::no_memory;
  } catch (const std::length_error&) {
    return ReadResult::no_memory;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ReadResult::cannot_open;
  read_blocks(f, bytes, out);
  std::fclose(f);
  return out.size() == bytes ? ReadResult::ok : ReadResult::too_short;
}

std::int64_t read_up_to(const std::string& path, std::size_t bytes,
                        std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(bytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  read_blocks(f, bytes, out);
  std::fclose(f);
  const auto got = static_cast<std::int64_t>(out.size());
  out.resize(bytes);  // zero-filled beyond what the file held
  return got;
}

}  // namespace console
