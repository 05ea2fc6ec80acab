#include "pixkeep/page_fit.h"

namespace pixkeep {

PageFit page_fit(int32_t PW, int32_t PH, int32_t BW, int32_t BH) {
  // The pixel counts are exact as floats, so the quotients are the
  // correctly rounded 32-bit values.
  const float sx = static_cast<float>(PW) / static_cast<float>(BW);
  const float sy = static_cast<float>(PH) / static_cast<float>(BH);
  PageFit fit;
  if (sx > sy) {
    fit.DH = PH;
    fit.DW = static_cast<int32_t>(static_cast<float>(BW) * sy);
    fit.X = (PW - fit.DW) / 2;
    fit.Y = 0;
  } else {
    fit.DW = PW;
    fit.DH = static_cast<int32_t>(static_cast<float>(BH) * sx);
    fit.X = 0;
    fit.Y = (PH - fit.DH) / 2;
  }
  return fit;
}

}  // namespace pixkeep
