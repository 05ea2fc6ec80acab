// Device-independent bitmaps: the bitmap-info block (a 40-byte header and a
// colour table) and the pixel rows that it describes, bottom row first,
// each row padded to four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixkeep/platform/screen_bitmap.h"

namespace pixkeep::platform {

struct BitmapInfoHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;  // positive: rows stored bottom-up
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t compression = 0;  // 0: uncompressed RGB
  uint32_t image_size = 0;
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};

// Four bytes in this order in the block.
struct ColourTableEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
};

struct BitmapInfo {
  BitmapInfoHeader header;
  std::vector<ColourTableEntry> colour_table;

  // Bytes of the block: header and colour table.
  int32_t info_size() const { return 40 + 4 * static_cast<int32_t>(colour_table.size()); }
  // The block as the little-endian bytes a driver reads.
  std::string bytes() const;
};

// Bytes of one pixel row, padded to a multiple of four.
uint64_t dib_row_bytes(int32_t width, int bits_per_pixel);

// What a pixel query without a buffer does: sets the image size to the
// padded rows the pixels need.
void complete_image_size(BitmapInfoHeader& header);

// What a pixel query with a buffer does: the bitmap's pixels in the layout
// the header asks for (24 bits as blue, green, red; 8 bits as indices).
// Rows beyond the bitmap or a layout it cannot give stay zero.
std::vector<uint8_t> get_dib_bits(const ScreenBitmap& bitmap, const BitmapInfoHeader& header);

// Reads the pixels of the source rectangle back into a true-colour bitmap,
// top row first. Returns an empty bitmap when the block and the buffer do
// not describe a readable image (never reads past the buffer).
ScreenBitmap decode_dib(const std::vector<uint8_t>& bits, const BitmapInfo& info, int32_t src_x,
                        int32_t src_y, int32_t src_width, int32_t src_height);

}  // namespace pixkeep::platform
