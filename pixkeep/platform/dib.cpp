/*
 * Converts between the program's bitmaps and Windows-style pixel blocks. BitmapInfo::bytes
 * serialises the header and colour table, get_dib_bits lays a picture out as padded rows, and
 * decode_dib turns a rectangle of such rows back into a true-colour picture. Both directions and
 * complete_image_size take their row stride from dib_row_bytes, so a block written here can be
 * read back here. The functions keep no state between calls.
 */
#include "pixkeep/platform/dib.h"

#include <cstdlib>

#include "pixkeep/platform/le_bytes.h"

namespace pixkeep::platform {

// Fields are written one by one, so neither struct padding nor the host's byte order reaches the
// block. The order is the format itself. header.size goes out as the caller set it. A table of 4
// entries gives 40 + 16 = 56 bytes, matching info_size.
std::string BitmapInfo::bytes() const {
  std::string out;
  put32(out, header.size);
  put32(out, static_cast<uint32_t>(header.width));
  put32(out, static_cast<uint32_t>(header.height));
  put16(out, header.planes);
  put16(out, header.bits_per_pixel);
  put32(out, header.compression);
  put32(out, header.image_size);
  put32(out, static_cast<uint32_t>(header.x_pixels_per_metre));
  put32(out, static_cast<uint32_t>(header.y_pixels_per_metre));
  put32(out, header.colours_used);
  put32(out, header.colours_important);
  for (const ColourTableEntry& e : colour_table) {
    out.push_back(static_cast<char>(e.blue));
    out.push_back(static_cast<char>(e.green));
    out.push_back(static_cast<char>(e.red));
    out.push_back(static_cast<char>(e.reserved));
  }
  return out;
}

// Rounds the row's bits up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes for 15 of pixels. A width or depth of zero or less gives 0.
uint64_t dib_row_bytes(int32_t width, int bits_per_pixel) {
  if (width <= 0 || bits_per_pixel <= 0) return 0;
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits_per_pixel) + 31) / 32 * 4;
}

// A negative height means top-down rows, so its absolute value counts them; widening first keeps
// the lowest int32_t value representable.
void complete_image_size(BitmapInfoHeader& header) {
  const uint64_t rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.height)));
  header.image_size =
      static_cast<uint32_t>(dib_row_bytes(header.width, header.bits_per_pixel) * rows);
}

// A height of zero or less yields an empty buffer. When the header asks for more rows than the
// bitmap has, say 10 for 4, picture row 0 lands in stored row 9 and stored rows 0 to 5 stay zero.
std::vector<uint8_t> get_dib_bits(const ScreenBitmap& bitmap, const BitmapInfoHeader& header) {
  const uint64_t row_bytes = dib_row_bytes(header.width, header.bits_per_pixel);
  const int32_t rows = header.height > 0 ? header.height : 0;
  std::vector<uint8_t> bits(row_bytes * static_cast<uint64_t>(rows), 0);
  const int32_t width = header.width < bitmap.width ? header.width : bitmap.width;
  const int32_t height = rows < bitmap.height ? rows : bitmap.height;
  for (int32_t y = 0; y < height; ++y) {
    // Bottom-up: the picture's last row is the block's first.
    uint8_t* row = bits.data() + static_cast<uint64_t>(rows - 1 - y) * row_bytes;
    for (int32_t x = 0; x < width; ++x) {
      if (header.bits_per_pixel == 24) {
        const Rgb c = bitmap.pixel(x, y);
        row[3 * x] = c.blue;
        row[3 * x + 1] = c.green;
        row[3 * x + 2] = c.red;
      } else if (header.bits_per_pixel == 8 && bitmap.indexed) {
        // Indices are copied unchanged, so they mean something only together with the colour table
        // that belongs to this bitmap.
        row[x] = bitmap.pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap.width) + x];
      }
    }
  }
  return bits;
}

ScreenBitmap decode_dib(const std::vector<uint8_t>& bits, const BitmapInfo& info, int32_t src_x,
                        int32_t src_y, int32_t src_width, int32_t src_height) {
  const BitmapInfoHeader& h = info.header;
  const int bpp = h.bits_per_pixel;
  if ((bpp != 24 && bpp != 8) || h.compression != 0 || h.width <= 0 || h.height == 0) return {};
  const int32_t rows = h.height > 0 ? h.height : -h.height;
  const uint64_t row_bytes = dib_row_bytes(h.width, bpp);
  // Checked before any row pointer is formed: the loops below rely on every stored row lying
  // inside the buffer.
  if (bits.size() < row_bytes * static_cast<uint64_t>(rows)) return {};
  // The sums are made in 64 bits so that a large offset plus a large size cannot wrap round and
  // pass the test.
  if (src_x < 0 || src_y < 0 || src_width <= 0 || src_height <= 0 ||
      static_cast<int64_t>(src_x) + src_width > h.width ||
      static_cast<int64_t>(src_y) + src_height > rows) {
    return {};
  }
  ScreenBitmap out = make_rgb_bitmap(src_width, src_height);
  for (int32_t y = 0; y < src_height; ++y) {
    const int32_t picture_row = src_y + y;
    // With 10 bottom-up rows, picture row 2 is stored row 7; top-down blocks need no flip.
    const int32_t stored_row = h.height > 0 ? rows - 1 - picture_row : picture_row;
    const uint8_t* row = bits.data() + static_cast<uint64_t>(stored_row) * row_bytes;
    for (int32_t x = 0; x < src_width; ++x) {
      Rgb c;
      if (bpp == 24) {
        const uint8_t* p = row + 3 * static_cast<size_t>(src_x + x);
        c = Rgb{p[2], p[1], p[0]};
      } else {
        const uint8_t index = row[src_x + x];
        // An index beyond the colour table leaves c as Rgb's default instead of reading past the
        // table.
        if (index < info.colour_table.size()) {
          const ColourTableEntry& e = info.colour_table[index];
          c = Rgb{e.red, e.green, e.blue};
        }
      }
      uint8_t* q = out.pixels.data() + 3 * (static_cast<size_t>(y) * src_width + x);
      q[0] = c.red;
      q[1] = c.green;
      q[2] = c.blue;
    }
  }
  return out;
}

}  // namespace pixkeep::platform
