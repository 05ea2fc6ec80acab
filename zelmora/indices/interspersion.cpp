/*
 * Adds up q ln q over the positive edge counts, in 32 or 64 bits.
 */
#include "zelmora/indices/interspersion.h"

#include <cmath>

namespace zelmora {

float class_interspersion_sum(std::span<const std::int32_t> edge_row, float edge_adj) {
  float s = 0.0f;
  for (std::int32_t e : edge_row) {
    // log(0) is minus infinity and 0 times that is NaN, so one empty entry would spoil the sum.
    if (e <= 0) continue;
    const float q = static_cast<float>(e) / edge_adj;
    s = static_cast<float>(s + q * std::log(static_cast<double>(q)));
  }
  return s;
}

double landscape_interspersion_sum(std::span<const std::int32_t> edge, float edge_adj) {
  double j = 0.0;
  for (std::int32_t e : edge) {
    if (e <= 0) continue;
    const float q = static_cast<float>(e) / edge_adj;
    j += q * std::log(static_cast<double>(q));
  }
  return j;
}

}  // namespace zelmora
