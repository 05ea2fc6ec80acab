// valcount: the class tally of a raw raster, and optionally the raster as an
// 8-bit landscape image with every negative value made -99.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/output_file.h"
#include "common/raw_raster.h"
#include "tally/class_value_tally.h"
#include "tally/streamed_raster.h"

namespace valcount {

constexpr std::uint8_t kNegativeByte = 157;  // -99 as a byte

struct Count {
  tally::TallyList tally;
  std::vector<std::uint8_t> image;  // empty when streamed
  // Set when the raster is read in blocks: the image is written during the
  // count, and how that went is told after the report.
  bool streamed = false;
  std::size_t pixels = 0;
  tally::Blocks blocks;
  console::WriteResult written = console::WriteResult::ok;
  int writeError = 0;
  std::int32_t negativeCount = 0;
};

// Tallies n pixels of the given type and fills the image (resized to n).
void count_pixels(console::PixelType type, const std::uint8_t* data, std::size_t n, Count& c);

// The whole run; throws Fatal (message printed, if any) on failure.
void run_valcount(int argc, const char* const* argv, std::FILE* out);

}  // namespace valcount
