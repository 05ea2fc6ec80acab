#include "paint/steps.h"

#include "common/raw_raster.h"
#include "paint/fatal.h"

namespace paint {

void need_field(bool ok, int status) {
  if (!ok) throw Fatal{status};
}

ColourInts read_colour(console::ParamStream& in, int status) {
  ColourInts c;
  need_field(in.i32(c.r) && in.i32(c.g) && in.i32(c.b), status);
  return c;
}

std::vector<std::uint8_t> read_raster(const std::string& path, long rows, long cols,
                                      std::size_t bytes_per_pixel, const RasterStatuses& status) {
  auto bytes = buffer_size(rows, cols, bytes_per_pixel);
  if (!bytes) throw Fatal{status.no_memory};
  std::vector<std::uint8_t> pixels;
  switch (console::read_leading_bytes(path, *bytes, pixels)) {
    case console::ReadResult::ok:
      break;
    case console::ReadResult::no_memory:
      throw Fatal{status.no_memory};
    case console::ReadResult::cannot_open:
      throw Fatal{status.cannot_open};
    case console::ReadResult::too_short:
      throw Fatal{status.too_short};
  }
  return pixels;
}

void write_picture(const Picture& picture, const std::string& path, char separator,
                   int cannot_create, int write_failed) {
  switch (picture.write(path, separator)) {
    case console::WriteResult::ok:
      return;
    case console::WriteResult::cannot_open:
      throw Fatal{cannot_create};
    case console::WriteResult::write_failed:
      throw Fatal{write_failed};
  }
}

}  // namespace paint
