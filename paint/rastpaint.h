// rastpaint16 and rastpaint32: an unsigned integer raster coloured through a
// palette (the first row of a plain PPM image) by value modulo the palette
// length, written as a PPM (or PNG) image. One design in two pixel widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ppm.h"

namespace paint {

// The exit statuses of rastpaint16 and rastpaint32.
enum class RasterStatus {
  bad_arguments = 1,
  cannot_open_palette = 2,
  no_memory = 3,
  bad_palette = 4,  // also a palette length of 0 or below
  cannot_open_raster = 5,
  cannot_create_ppm = 6,
  raster_too_short = 7,
  // The picture file could not be written in full.
  ppm_write_failed = 8,
  // Rows or columns of 0 or below, or no number (or beyond what a PNG holds).
  bad_size = 9,
  // The raster or the palette file named as the picture.
  input_is_output = 10,
  // Reading the raster or the palette failed (a folder, an input/output error).
  read_error = 11,
};

// v mod n for every 32-bit v and 1 <= n, by one multiplication pair instead
// of a division (Lemire's remainder by a precomputed reciprocal).
class Modulus {
 public:
  explicit Modulus(std::uint32_t n) : n_(n), m_(~std::uint64_t{0} / n + 1) {}
  std::uint32_t of(std::uint32_t v) const {
    std::uint64_t low = m_ * v;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * n_) >> 64);
  }

 private:
  std::uint64_t n_;
  std::uint64_t m_;
};

// Paints little-endian unsigned pixels of pixel_bytes (2 or 4) bytes with
// palette[v mod palette.size()]; the palette is not empty.
class RasterPainter {
 public:
  RasterPainter(const std::vector<console::Rgb>& palette, int pixel_bytes);
  void paint(const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb) const;

 private:
  int pixel_bytes_;
  Modulus mod_;
  std::vector<std::uint32_t> palette_;   // packed colours
  std::vector<std::uint32_t> by_value_;  // 16 bits: the packed colour of every value
};

// The painter applied to cells pixels at once.
void paint_raster(const std::vector<console::Rgb>& palette, int pixel_bytes,
                  const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb);

// The whole program for argv[0..argc); throws Fatal with the step's status.
void rastpaint(int argc, const char* const* argv, int pixel_bytes);

// The usage line and arguments, for --help and a wrong argument count.
std::string rastpaint_usage(const char* program);

}  // namespace paint
