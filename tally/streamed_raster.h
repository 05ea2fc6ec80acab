// Rasters of 8- and 16-bit pixels in a regular file are passed through in
// blocks instead of whole-raster buffers: one read counts every pixel and, in
// the same pass, converts each block into one reused output block and writes
// it. The pages of a whole input buffer and of a whole 8-bit image are never
// touched, which costs more than the conversion, and the file is read once.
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

// Pixels per block: the input block (256 KiB of 16-bit pixels) and the output
// block stay in the core's cache between the read, the count and the write.
constexpr std::size_t kBlockPixels = std::size_t{1} << 17;

// 8- and 16-bit pixels of a regular file (a pipe cannot be checked for its
// length before it is read).
bool streamable(const std::string& path, console::PixelType type);

// The reused blocks, one of input and one of image, reserved in the order of
// the whole buffers (input first, then image) before the file is opened.
struct Blocks {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> image;
};

// The byte of every value an 8- or 16-bit pixel can hold, indexed by the
// pixel's raw bits.
template <typename ByteRule>
std::vector<std::uint8_t> byte_table(console::PixelType type, ByteRule byte_for) {
  const bool bytes = type == console::PixelType::int8;
  std::vector<std::uint8_t> table(bytes ? 256 : 65536);
  for (std::size_t raw = 0; raw < table.size(); ++raw)
    table[raw] = byte_for(bytes ? std::int32_t{static_cast<std::int8_t>(raw)}
                                : std::int32_t{static_cast<std::int16_t>(raw)});
  return table;
}

// The image written during the count: the table from byte_table, and the file.
struct StreamedImage {
  const std::vector<std::uint8_t>* table = nullptr;
  std::string path;
};

// How a streamed pass went: the input's result (with the error number of a
// failed open or read, 0 for a file that ended early) and, when an image was
// asked for, the output's (with the error number of its failure).
struct StreamedPass {
  LoadResult loaded = LoadResult::ok;
  int read_error = 0;
  console::WriteResult written = console::WriteResult::ok;
  int write_error = 0;
};

// Reserves the blocks, opens the file, refuses one shorter than n pixels and
// counts the first n pixels into tally (which must be empty). With an image,
// its file is created once the input is open and long enough (so that a
// missing or short input leaves no output file), and every block's bytes are
// written as soon as the block is counted. An output that cannot be created
// or written ends the writing, not the count; an input that fails to be read
// part-way ends both, and an output file that this pass created is removed.
StreamedPass count_streamed(const std::string& path, console::PixelType type, std::size_t n,
                            Blocks& blocks, TallyList& tally, const StreamedImage* image = nullptr);

}  // namespace tally
