/*
 * Passes on the count from checked_pixel_count, or reports the refused size and throws Fatal.
 */
#include "common/raster_size.h"

#include "common/fatal.h"

namespace console {

std::int32_t pixel_count_or_refuse(std::int64_t rows, std::int64_t cols, std::FILE* out,
                                   ExitStatus status) {
  auto n = checked_pixel_count(rows, cols);
  // 65536 x 32767 passes, but 65536 x 32768 is 2147483648, one above the limit, and gives no
  // count.
  if (!n) {
    std::fprintf(out,
                 "Error: Invalid raster size %lld x %lld: rows and columns must be above 0 and "
                 "their product at most 2147483647\n",
                 static_cast<long long>(rows), static_cast<long long>(cols));
    throw Fatal{status, "invalid raster size " + std::to_string(rows) + " x " +
                            std::to_string(cols) +
                            ": rows and columns must be above 0 and their product at most "
                            "2147483647"};
  }
  return *n;
}

}  // namespace console
