// mappaint: a landscape image of class codes (8 or 16 bits a pixel) coloured
// through a class colour table into a PPM (or PNG) image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/ppm.h"

namespace paint {

// The exit statuses of mappaint, one per failed step.
enum class MapStatus {
  bad_pixel_size = 50,
  no_colour_memory = 5,
  class_too_large = 11,
  no_pixel_memory = 21,
  cannot_open_landscape = 20,
  landscape_too_short = 22,
  no_output_memory = 30,
  cannot_create_ppm = 31,
  // A short or malformed parameter stream, and a PPM file that could not
  // be written in full.
  bad_stream = 60,
  ppm_write_failed = 32,
  // Rows or columns of 0 or below, or no number (or beyond what a PNG holds).
  bad_size = 61,
  // The landscape file named as the picture.
  input_is_output = 62,
  // Reading the landscape file failed (a folder, an input/output error).
  read_error = 23,
  // Standard output could not be written.
  output_write_failed = 33,
};

// The largest class value the lookup holds.
constexpr int max_class_value = 9998;

// The colour rules of a landscape image: the class lookup, the colours of
// the listed classes and of the two backgrounds.
struct ClassColours {
  std::vector<std::int32_t> lookup = std::vector<std::int32_t>(max_class_value + 1, -1);
  std::vector<console::Rgb> colours;  // position 0 unused
  std::int16_t internal_code = 0;
  console::Rgb internal, external;

  // The colour of pixel value v: a listed class first, then the internal
  // background code; everything else is external background.
  console::Rgb colour_of(int v) const {
    if (v >= 0 && v <= max_class_value && lookup[v] != -1) return colours[lookup[v]];
    if (v == internal_code) return internal;
    return external;
  }
};

// Paints pixels of 8-bit signed or 16-bit signed little-endian values into
// rgb (3 bytes a pixel, nothing written beyond them). Every possible value is
// coloured once up front, so each pixel costs one table lookup; 8-bit pixels
// are painted a run of one value at a time where runs are long (class maps).
class LandscapePainter {
 public:
  LandscapePainter(const ClassColours& table, int pixel_bits);
  void paint(const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb) const;

  // Pixels a run store paints: 16 triples, three 16-byte vectors.
  static constexpr std::size_t kRunCells = 16;

 private:
  void paint_runs(const std::uint8_t* pixels, std::size_t cells, std::uint8_t* rgb) const;

  int pixel_bits_;
  // Indexed by bit pattern, the colour of its signed value in the low three
  // bytes, so that a pixel is one 4-byte store.
  std::vector<std::uint32_t> by_bits_;
  // 8-bit pixels: per bit pattern its colour kRunCells times over.
  std::vector<std::uint8_t> runs_;
};

// The painter applied to cells pixels at once.
void paint_landscape(const ClassColours& table, int pixel_bits, const std::uint8_t* pixels,
                     std::size_t cells, std::uint8_t* rgb);

// The whole program: parameter stream from in, echo and colour lines to out.
// Throws Fatal with the step's status.
void mappaint(std::FILE* in, std::FILE* out);

// What the parameter stream holds, for --help and a terminal.
extern const char* const mappaint_usage;

}  // namespace paint
