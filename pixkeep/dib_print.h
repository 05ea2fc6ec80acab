// Draws a screen bitmap on a printer canvas as a device-independent bitmap:
// the pixels are read out in a fixed layout (8 bits a pixel with a colour
// table on palette displays, 24 bits otherwise) and stretched onto the page,
// so that the printer gets pixels it can render whatever the display holds.
#pragma once

#include <cstdint>
#include <vector>

#include "pixkeep/platform/dib.h"
#include "pixkeep/platform/printer_canvas.h"
#include "pixkeep/platform/screen.h"
#include "pixkeep/platform/screen_bitmap.h"

namespace pixkeep {

// The bitmap-info block for a bitmap of the given size: 1064 bytes with 256
// colour-table entries on a palette display, 44 bytes with one otherwise,
// the image size set to the unpadded first figure that the first pixel
// query replaces.
platform::BitmapInfo fill_info_header(int32_t width, int32_t height, bool screen_uses_palette);

// Copies the red, green and blue of the first entries (at most as many as
// the table holds) into the colour table at the same index; the reserved
// bytes stay as they were.
void build_colour_table(platform::BitmapInfo& info, const std::vector<platform::Rgb>& entries);

class TDIBPrint {
 public:
  explicit TDIBPrint(platform::Screen& screen) : screen_(screen) {}

  // Draws bitmap stretched into the destination rectangle of the canvas.
  // The bitmap is left as it was. False when nothing could be drawn.
  bool Print(platform::PrinterCanvas& canvas, int32_t left, int32_t top, int32_t width,
             int32_t height, const platform::ScreenBitmap& bitmap);

 private:
  platform::Screen& screen_;
};

}  // namespace pixkeep
