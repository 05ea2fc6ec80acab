// The printer's page as drawing surface: the pictures stretched onto it, in
// printer pixels measured from the printable area's top-left corner.
#pragma once

#include <cstdint>
#include <vector>

#include "pixkeep/platform/dib.h"
#include "pixkeep/platform/screen_bitmap.h"

namespace pixkeep::platform {

struct PlacedPicture {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  ScreenBitmap picture;  // true colour, the source rectangle's pixels
};

class PrinterCanvas {
 public:
  // Printers take true colour: they have no palette to select.
  bool is_palette_device() const { return false; }

  // Draws the source rectangle of a device-independent bitmap stretched into
  // the destination rectangle. False (and nothing drawn) when the block and
  // the pixels do not describe the source rectangle.
  bool stretch_dib_bits(int32_t dest_left, int32_t dest_top, int32_t dest_width,
                        int32_t dest_height, int32_t src_x, int32_t src_y, int32_t src_width,
                        int32_t src_height, const std::vector<uint8_t>& bits,
                        const BitmapInfo& info);

  const std::vector<PlacedPicture>& pictures() const { return pictures_; }
  void clear() { pictures_.clear(); }

 private:
  std::vector<PlacedPicture> pictures_;
};

}  // namespace pixkeep::platform
