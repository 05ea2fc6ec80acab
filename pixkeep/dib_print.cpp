#include "pixkeep/dib_print.h"

namespace pixkeep {

platform::BitmapInfo fill_info_header(int32_t width, int32_t height, bool screen_uses_palette) {
  platform::BitmapInfo info;
  info.colour_table.assign(screen_uses_palette ? 256 : 1, platform::ColourTableEntry{});
  platform::BitmapInfoHeader& h = info.header;
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits_per_pixel = screen_uses_palette ? 8 : 24;
  h.compression = 0;
  // Unpadded rows: the driver's query puts in the true figure.
  h.image_size = static_cast<uint32_t>(static_cast<int64_t>(width) * h.bits_per_pixel / 8 *
                                       static_cast<int64_t>(height));
  h.x_pixels_per_metre = 0;
  h.y_pixels_per_metre = 0;
  h.colours_used = screen_uses_palette ? 256 : 0;
  h.colours_important = screen_uses_palette ? 256 : 0;
  return info;
}

void build_colour_table(platform::BitmapInfo& info, const std::vector<platform::Rgb>& entries) {
  const size_t n =
      entries.size() < info.colour_table.size() ? entries.size() : info.colour_table.size();
  for (size_t i = 0; i < n; ++i) {
    info.colour_table[i].red = entries[i].red;
    info.colour_table[i].green = entries[i].green;
    info.colour_table[i].blue = entries[i].blue;
  }
}

bool TDIBPrint::Print(platform::PrinterCanvas& canvas, int32_t left, int32_t top, int32_t width,
                      int32_t height, const platform::ScreenBitmap& bitmap) {
  const int32_t bitmap_width = bitmap.width;
  const bool screen_uses_palette = screen_.is_palette_device();
  platform::BitmapInfo info = fill_info_header(bitmap_width, bitmap.height, screen_uses_palette);

  // The first query completes the header with the driver's row padding, the
  // second reads the pixels in that layout.
  platform::complete_image_size(info.header);
  const std::vector<uint8_t> bits = platform::get_dib_bits(bitmap, info.header);

  if (screen_uses_palette) build_colour_table(info, screen_.system_palette_entries(256));

  // The canvas keeps no palette of its own, so there is none to select or
  // put back: it ends with the palette it had.
  return canvas.stretch_dib_bits(left, top, width, height, 0, 0, bitmap_width, bitmap.height, bits,
                                 info);
}

}  // namespace pixkeep
