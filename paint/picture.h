// The RGB picture a renderer builds in memory when its input can be read only
// whole (a pipe or device), before writing it as one picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/ppm.h"

namespace paint {

// rows x cols x bytes_per_cell, or nothing when a size is negative or the
// product does not fit in memory's address range.
std::optional<std::size_t> buffer_size(long rows, long cols, std::size_t bytes_per_cell);

class Picture {
 public:
  // Allocates rows x cols RGB triples, left uninitialised because every one
  // is painted; false when they cannot be had.
  bool allocate(long rows, long cols);

  long rows() const { return rows_; }
  long cols() const { return cols_; }
  std::size_t cells() const { return cells_; }
  std::uint8_t* rgb() { return rgb_.get(); }
  const std::uint8_t* rgb() const { return rgb_.get(); }

 private:
  long rows_ = 0, cols_ = 0;
  std::size_t cells_ = 0;
  struct Release {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Release> rgb_;
};

// Colour components are the low 8 bits of the integers read.
struct ColourInts {
  int r = 0, g = 0, b = 0;
  console::Rgb low_bytes() const { return console::low_bytes(r, g, b); }
};

// A colour in the low three bytes of a word, in memory order.
inline std::uint32_t packed(console::Rgb c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
}

// Writes cells triples, colour_of(i) packed, as one 4-byte store each (the
// next triple overwrites the fourth byte); the last takes three bytes, so rgb
// needs no room beyond the triples.
template <typename ColourOf>
void paint_packed(std::size_t cells, std::uint8_t* rgb, ColourOf&& colour_of) {
  if (cells == 0) return;
  for (std::size_t i = 0; i + 1 < cells; ++i) {
    const std::uint32_t c = colour_of(i);
    std::memcpy(rgb + 3 * i, &c, 4);
  }
  const std::uint32_t last = colour_of(cells - 1);
  std::memcpy(rgb + 3 * (cells - 1), &last, 3);
}

}  // namespace paint
