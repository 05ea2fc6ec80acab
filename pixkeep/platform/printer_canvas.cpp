/*
 * Decodes the requested part of a bitmap and queues it with its destination rectangle, in drawing
 * order.
 */
#include "pixkeep/platform/printer_canvas.h"

#include <utility>

namespace pixkeep::platform {

bool PrinterCanvas::stretch_dib_bits(int32_t dest_left, int32_t dest_top, int32_t dest_width,
                                     int32_t dest_height, int32_t src_x, int32_t src_y,
                                     int32_t src_width, int32_t src_height,
                                     const std::vector<uint8_t>& bits, const BitmapInfo& info) {
  if (dest_width <= 0 || dest_height <= 0) return false;
  ScreenBitmap picture = decode_dib(bits, info, src_x, src_y, src_width, src_height);
  if (picture.empty()) return false;
  // The picture keeps its source size; only the rectangle records the stretch, so scaling is left
  // to the reader of the list.
  pictures_.push_back(
      PlacedPicture{dest_left, dest_top, dest_width, dest_height, std::move(picture)});
  return true;
}

}  // namespace pixkeep::platform
