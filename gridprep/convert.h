// Converting the raw raster: every pixel's value is tallied and its byte of
// the landscape image is set by the background rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/output_file.h"
#include "common/raw_raster.h"
#include "gridprep/arguments.h"
#include "gridprep/background.h"
#include "tally/class_value_tally.h"
#include "tally/streamed_raster.h"

namespace gridprep {

struct Conversion {
  tally::TallyList tally;               // values before the background mapping
  std::vector<std::uint8_t> landscape;  // empty when streamed
  // Set when the raster is read in blocks: in mode 2 the landscape image is
  // written during the count, and how that went is told after the report.
  bool streamed = false;
  std::size_t pixels = 0;
  tally::Blocks blocks;
  console::WriteResult written = console::WriteResult::ok;
  int writeError = 0;
  std::int32_t interiorCount = 0;
  std::int32_t exteriorCount = 0;
};

// Converts n pixels of the given type (landscape is resized to n).
void convert_pixels(console::PixelType type, const std::uint8_t* data, std::size_t n,
                    const BackgroundRule& rule, Conversion& c);

// Checks the dimensions, reserves the buffers, reads the raster and converts
// it (a streamed raster in mode 2 straight into the output file); every
// failure of the input is printed and thrown.
Conversion convert_raster(const Arguments& args, const BackgroundRule& rule, std::FILE* out);

}  // namespace gridprep
