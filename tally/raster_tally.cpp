#include "tally/raster_tally.h"

#include <new>

namespace tally {

LoadResult load_raster(const std::string& path, console::PixelType type, std::size_t n,
                       std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& image) {
  std::size_t bytes = n * static_cast<std::size_t>(console::pixel_bytes(type));
  try {
    input.reserve(bytes);
  } catch (const std::bad_alloc&) {
    return LoadResult::no_input_memory;
  }
  try {
    image.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return LoadResult::no_image_memory;
  }
  // The input buffer is already reserved, so this allocates nothing more.
  switch (console::read_leading_bytes(path, bytes, input)) {
    case console::ReadResult::ok:
      return LoadResult::ok;
    case console::ReadResult::cannot_open:
      return LoadResult::cannot_open;
    case console::ReadResult::too_short:
      return LoadResult::too_short;
    case console::ReadResult::no_memory:
      return LoadResult::no_input_memory;
  }
  return LoadResult::too_short;
}

}  // namespace tally
