/*
 * Reads single pixels from a bitmap and creates black ones.
 */
#include "pixkeep/platform/screen_bitmap.h"

#include <cstddef>

namespace pixkeep::platform {

Rgb ScreenBitmap::pixel(int32_t x, int32_t y) const {
  // x and y must lie inside the bitmap. With width 10, pixel (3, 2) is number 23, and its RGB
  // bytes start at 69.
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  if (indexed) {
    const uint8_t index = pixels[at];
    return index < palette.size() ? palette[index] : Rgb{};
  }
  return Rgb{pixels[3 * at], pixels[3 * at + 1], pixels[3 * at + 2]};
}

ScreenBitmap make_rgb_bitmap(int32_t width, int32_t height) {
  ScreenBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  return bitmap;
}

}  // namespace pixkeep::platform
