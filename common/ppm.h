// Binary PPM images: "P6", width, height and "255", each followed by one
// separator (a carriage return or a line feed, by renderer), then the RGB
// triples in pixel order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/output_file.h"

namespace console {

std::string ppm_header(long rows, long cols, char separator);

// The colour components of the renderers: the low 8 bits of the integers read.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
inline Rgb low_bytes(long r, long g, long b) {
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// Writes header and pixels (3 bytes a pixel) in one go.
WriteResult write_ppm(const std::string& path, long rows, long cols, char separator,
                      const std::vector<std::uint8_t>& rgb);

}  // namespace console
