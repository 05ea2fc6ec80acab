/*
 * Checks that a pixel count comes back only when both dimensions are positive and their product
 * fits a signed 32-bit integer.
 */
#include "common/raster_size.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(RasterSize, RefusesEmptyNegativeAndOverflowingDimensions) {
  struct Case {
    // Held in 64 bits so that 4294967297 x 1, which would wrap to 1 in 32 bits, reaches the check
    // intact.
    std::int64_t rows, cols;
    std::optional<std::int32_t> count;
  } cases[] = {
      {400, 500, 200000},
      {1, 1, 1},
      {32767, 32767, 1073676289},
      {1, 2147483647, 2147483647},
      {0, 5, std::nullopt},
      {5, 0, std::nullopt},
      {-1, -1, std::nullopt},
      {65536, 65536, std::nullopt},
      {46341, 46341, std::nullopt},
      {4294967297, 1, std::nullopt},
      {INT64_MAX, INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked_pixel_count(c.rows, c.cols), c.count) << c.rows << " x " << c.cols;
}

}  // namespace
}  // namespace console
