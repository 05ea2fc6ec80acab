#include "tally/raster_tally.h"

#include <sys/stat.h>

#include <cstdio>
#include <cerrno>

#include "common/allocate.h"

namespace tally {

LoadResult load_raster(const std::string& path, console::PixelType type, std::size_t n,
                       std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& image,
                       int* error) {
  int failure = 0;
  std::size_t bytes = n * static_cast<std::size_t>(console::pixel_bytes(type));
  // A file that can not be reached, or a regular file shorter than the
  // stated raster, is refused before the buffers are taken: a few bytes (or
  // none) must not cost gigabytes of address space, nor end as a lack of
  // memory where the file is missing or short.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return LoadResult::cannot_open;
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < bytes) {
    // One that can not be opened either is told so: that is its first fault.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      if (error) *error = errno;
      return LoadResult::cannot_open;
    }
    std::fclose(f);
    if (error) *error = 0;
    return LoadResult::too_short;
  }
  if (!console::try_reserve(input, bytes)) return LoadResult::no_input_memory;
  // Reserved only: the conversion writes every byte of it.
  image.clear();
  if (!console::try_reserve(image, n)) return LoadResult::no_image_memory;
  // The input buffer is already reserved, so this allocates nothing more.
  const console::ReadResult read = console::read_leading_bytes(path, bytes, input, &failure);
  if (error) *error = failure;
  switch (read) {
    case console::ReadResult::ok:
      return LoadResult::ok;
    case console::ReadResult::cannot_open:
      return LoadResult::cannot_open;
    case console::ReadResult::too_short:
      return failure ? LoadResult::read_failed : LoadResult::too_short;
    case console::ReadResult::no_memory:
      return LoadResult::no_input_memory;
  }
  return LoadResult::too_short;
}

}  // namespace tally

namespace tally {

void radix_sort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& scratch) {
  std::size_t n = keys.size();
  scratch.resize(n);
  for (int shift = 0; shift < 32; shift += 8) {
    std::size_t offsets[256] = {};
    for (std::uint32_t k : keys) ++offsets[(k >> shift) & 0xff];
    // A digit that all keys share moves nothing.
    if (offsets[(keys.empty() ? 0 : keys[0] >> shift) & 0xff] == n) continue;
    std::size_t sum = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (std::size_t& o : offsets) {
      std::size_t c = o;
      o = sum;
      sum += c;
    }
    // Going front to back keeps keys with equal digits in the order that the earlier passes gave
    // them.
    for (std::uint32_t k : keys) scratch[offsets[(k >> shift) & 0xff]++] = k;
    // The latest order is thus in keys even when later passes are skipped.
    keys.swap(scratch);
  }
}

}  // namespace tally
