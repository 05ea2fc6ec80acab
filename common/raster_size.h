// The pixel count of a raster whose rows and columns come from outside the
// file. Both must be positive, and the count must fit the 32-bit pixel
// counters the tools keep; anything else is refused before any buffer is
// sized from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "common/fatal.h"

namespace console {

inline std::optional<std::int32_t> checked_pixel_count(std::int64_t rows, std::int64_t cols) {
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (rows <= 0 || cols <= 0 || rows > limit || cols > limit / rows) return std::nullopt;
  return static_cast<std::int32_t>(rows * cols);
}

// The same count, or a fatal error with `status` after a message on out that
// names the refused size.
std::int32_t pixel_count_or_refuse(std::int64_t rows, std::int64_t cols, std::FILE* out,
                                   ExitStatus status);

}  // namespace console
