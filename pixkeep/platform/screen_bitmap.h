// A picture taken from the screen, held in the display's pixel format: red,
// green and blue bytes on a true-colour display, colour-map indices with the
// colour map's 256 entries on a palette display.
#pragma once

#include <cstdint>
#include <vector>

namespace pixkeep::platform {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct ScreenBitmap {
  int32_t width = 0;
  int32_t height = 0;
  bool indexed = false;         // pixels are palette indices
  std::vector<uint8_t> pixels;  // rows top first; 3 bytes (RGB) or 1 byte (index) a pixel
  std::vector<Rgb> palette;     // 256 entries when indexed

  bool empty() const { return width <= 0 || height <= 0; }
  Rgb pixel(int32_t x, int32_t y) const;
};

// A true-colour bitmap of the given size, every pixel black.
ScreenBitmap make_rgb_bitmap(int32_t width, int32_t height);

}  // namespace pixkeep::platform
