// Places a bitmap on the printer page: as large as the page allows, keeping
// its proportions, centred on the axis that it does not fill.
#pragma once

#include <cstdint>

namespace pixkeep {

struct PageFit {
  int32_t X = 0;   // destination left, printer pixels
  int32_t Y = 0;   // destination top
  int32_t DW = 0;  // destination width
  int32_t DH = 0;  // destination height
};

// PW x PH is the printable page, BW x BH the bitmap, all in pixels. The
// scale factors are 32-bit floats, and the scaled side is truncated from
// float arithmetic, which can land a pixel away from the exact quotient; BW
// and BH must be positive (an empty picture has no proportions to keep).
PageFit page_fit(int32_t PW, int32_t PH, int32_t BW, int32_t BH);

}  // namespace pixkeep
