// Steps that several renderers take alike, each failure ending the run with
// the status its program gives that step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/param_stream.h"
#include "paint/picture.h"

namespace paint {

// A field that must be there and parse.
void need_field(bool ok, int status);

// Three integers, red, green and blue.
ColourInts read_colour(console::ParamStream& in, int status);

struct RasterStatuses {
  int no_memory;    // the pixel buffer cannot be had (also a size that cannot be one)
  int cannot_open;  // the raster file cannot be opened
  int too_short;    // it holds fewer bytes than rows x cols pixels
};

// The leading rows x cols pixels of bytes_per_pixel bytes of a raster file.
std::vector<std::uint8_t> read_raster(const std::string& path, long rows, long cols,
                                      std::size_t bytes_per_pixel, const RasterStatuses& status);

// Creates path and writes the picture with the given header separator.
void write_picture(const Picture& picture, const std::string& path, char separator,
                   int cannot_create, int write_failed);

}  // namespace paint
