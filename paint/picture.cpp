#include "paint/picture.h"

#include <limits>
#include <new>

namespace paint {

std::optional<std::size_t> buffer_size(long rows, long cols, std::size_t bytes_per_cell) {
  if (rows < 0 || cols < 0) return std::nullopt;
  std::size_t cells, bytes;
  if (__builtin_mul_overflow(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols),
                             &cells) ||
      __builtin_mul_overflow(cells, bytes_per_cell, &bytes) ||
      bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    return std::nullopt;
  return bytes;
}

bool Picture::allocate(long rows, long cols) {
  auto bytes = buffer_size(rows, cols, 3);
  if (!bytes) return false;
  try {
    rgb_ = std::make_unique_for_overwrite<std::uint8_t[]>(*bytes ? *bytes : 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  rows_ = rows;
  cols_ = cols;
  cells_ = *bytes / 3;
  return true;
}

console::WriteResult Picture::write(const std::string& path, char separator) const {
  std::string header = console::ppm_header(rows_, cols_, separator);
  return console::write_whole_file(path, {{header.data(), header.size()}, {rgb_.get(), cells_ * 3}});
}

}  // namespace paint
