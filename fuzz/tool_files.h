// Fixed input files for the tool targets: small rasters in the scratch
// folder that the parameter streams name.
#pragma once

#include <string>

#include "fuzz/harness.h"

namespace fuzz {

// A raster of size bytes, values cycling through 0..modulus-1 byte by byte.
inline std::string fixed_raster(const std::string& name, std::size_t size, int modulus) {
  const std::string path = scratch(name);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 5) % modulus);
  write_file(path, bytes);
  return path;
}

// Pictures larger than this many cells are not tried (see too_many_cells).
inline constexpr long long kMaxPictureCells = 1 << 16;

}  // namespace fuzz
