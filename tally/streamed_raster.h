// Rasters of 8- and 16-bit pixels in a regular file are passed through in
// blocks instead of whole-raster buffers: one read counts every pixel, and
// after the report a second read converts each block into one reused output
// block and writes it. The pages of a whole input buffer and of a whole
// 8-bit image are never touched, which costs more than the conversion.
// The tally comes out ascending; the sorted tally is the same as one pass
// over a whole buffer gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/raw_raster.h"
#include "tally/class_value_tally.h"
#include "tally/raster_tally.h"

namespace tally {

// Pixels per block: a few MiB of input, reused by both reads.
constexpr std::size_t kBlockPixels = std::size_t{1} << 20;

// 8- and 16-bit pixels of a regular file (a pipe cannot be read twice).
bool streamable(const std::string& path, console::PixelType type);

// The reused blocks, one of input and one of image, reserved in the order of
// the whole buffers (input first, then image) before the file is opened.
struct Blocks {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> image;
};

// Reserves the blocks, opens the file, refuses one shorter than n pixels and
// counts the first n pixels into tally (which must be empty). error, when
// given, receives the error number of a failed open or read.
LoadResult count_streamed(const std::string& path, console::PixelType type, std::size_t n,
                          Blocks& blocks, TallyList& tally, int* error = nullptr);

// The byte of every value in the tally, indexed by the pixel's raw bits.
template <typename ByteRule>
std::vector<std::uint8_t> byte_table(console::PixelType type, const TallyList& tally,
                                     ByteRule byte_for) {
  std::vector<std::uint8_t> table(type == console::PixelType::int8 ? 256 : 65536, 0);
  for (const classValueTally& r : tally.records())
    table[type == console::PixelType::int8 ? static_cast<std::uint8_t>(r.classValue)
                                           : static_cast<std::uint16_t>(r.classValue)] =
        byte_for(r.classValue);
  return table;
}

// Reads the first n pixels again and writes their bytes through the table to
// out_path. An input that can no longer be read in full is a failed write.
// error, when given, receives the error number of the failure (0 for an
// input that ended early).
console::WriteResult convert_streamed(const std::string& path, console::PixelType type,
                                      std::size_t n, const std::vector<std::uint8_t>& table,
                                      Blocks& blocks, const std::string& out_path,
                                      int* error = nullptr);

}  // namespace tally
