/*
 * Builds a PPM header and hands it with the pixels to write_whole_file.
 */
#include "common/ppm.h"

#include <cstdio>

namespace console {

std::string ppm_header(long rows, long cols, char separator) {
  char buf[96];
  // Width goes first, the reverse of the parameter order: 2 rows by 3 columns give "3 2".
  std::snprintf(buf, sizeof buf, "P6%c%ld %ld%c255%c", separator, cols, rows, separator, separator);
  return buf;
}

WriteResult write_ppm(const std::string& path, long rows, long cols, char separator,
                      const std::vector<std::uint8_t>& rgb) {
  std::string header = ppm_header(rows, cols, separator);
  return write_whole_file(path, {{header.data(), header.size()}, {rgb.data(), rgb.size()}});
}

}  // namespace console
