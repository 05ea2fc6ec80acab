#include "common/raw_raster.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/allocate.h"

namespace console {

namespace {

// Reads up to `bytes` bytes of f onto the end of out, whose capacity already
// holds them. Memory is touched only as the file delivers bytes, a block at a
// time, so a file far shorter than its stated size costs what it holds.
// Returns the error number of a failed read, 0 when the file delivered all
// or ended early.
int read_blocks(std::FILE* f, std::size_t bytes, std::vector<std::uint8_t>& out) {
  constexpr std::size_t block = std::size_t{1} << 20;
  while (out.size() < bytes) {
    const std::size_t at = out.size();
    const std::size_t want = std::min(block, bytes - at);
    out.resize(at + want);
    errno = 0;
    const std::size_t got = std::fread(out.data() + at, 1, want, f);
    if (got < want) {
      out.resize(at + got);
      return std::ferror(f) ? (errno ? errno : EIO) : 0;
    }
  }
  return 0;
}

void tell(int* error, int value) {
  if (error) *error = value;
}

}  // namespace

ReadResult read_leading_bytes(const std::string& path, std::size_t bytes,
                              std::vector<std::uint8_t>& out, int* error) {
  tell(error, 0);
  out.clear();
  if (!try_reserve(out, bytes)) return ReadResult::no_memory;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    tell(error, errno);
    return ReadResult::cannot_open;
  }
  tell(error, read_blocks(f, bytes, out));
  std::fclose(f);
  return out.size() == bytes ? ReadResult::ok : ReadResult::too_short;
}

std::int64_t read_up_to(const std::string& path, std::size_t bytes, std::vector<std::uint8_t>& out,
                        int* error) {
  tell(error, 0);
  out.clear();
  out.reserve(bytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    tell(error, errno);
    return -1;
  }
  const int failed = read_blocks(f, bytes, out);
  std::fclose(f);
  if (failed) {
    tell(error, failed);
    return -2;
  }
  const auto got = static_cast<std::int64_t>(out.size());
  out.resize(bytes);  // zero-filled beyond what the file held
  return got;
}

}  // namespace console
