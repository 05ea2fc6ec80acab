// One printed page as a PDF document: the pictures placed on the canvas,
// each drawn as an image at its destination rectangle.
#pragma once

#include <string>
#include <vector>

#include "pixkeep/platform/printer_canvas.h"

namespace pixkeep::platform {

// The page as the printer reports it: media size and the printable area's
// margins in hundredths of millimetres, resolution in dots per inch.
struct PageGeometry {
  int media_width = 0;
  int media_length = 0;
  int left_margin = 0;
  int right_margin = 0;
  int top_margin = 0;
  int bottom_margin = 0;
  int x_dpi = 300;
  int y_dpi = 300;

  // The printable area in printer pixels.
  int page_width() const;
  int page_height() const;
};

std::string pdf_page_document(const PageGeometry& page, const std::vector<PlacedPicture>& pictures);

}  // namespace pixkeep::platform
