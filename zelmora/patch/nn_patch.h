// A patch as the nearest-neighbour search sees it, and the gaps and
// distances between cells it works in.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace zelmora {

// One patch as the search sees it: its edge cells and its area (ha).
struct NnPatch {
  std::span<const std::int16_t> cols;
  std::span<const std::int16_t> rows;
  double area = 0.0;
};

struct NnSettings {
  float cellsize = 1.0f;
  bool prox_on = false;
  float prox_dist = 0.0f;
};

// Squared gap, in cells, between two cells: the gaps between their facing
// sides along each axis (0 when they share a side or a corner).
inline std::int64_t cell_gap2(int x1, int y1, int x2, int y2) {
  std::int64_t gx = x1 > x2 ? x1 - x2 - 1 : x2 - x1 - 1;
  std::int64_t gy = y1 > y2 ? y1 - y2 - 1 : y2 - y1 - 1;
  if (gx < 0) gx = 0;
  if (gy < 0) gy = 0;
  return gx * gx + gy * gy;
}

// The distance in metres of a squared gap, rounded to 32 bits.
inline float gap_metres(std::int64_t gap2, float cellsize) {
  return static_cast<float>(std::sqrt(static_cast<double>(gap2)) * cellsize);
}

// What one pair at distance d (metres) adds to a patch's proximity: the
// other patch's area in square metres over d squared. Patches 0 apart
// (touching at a corner when diagonals are not used) add nothing: they are
// not neighbours in the sense of the index, just as their nearest-neighbour
// distance of 0 counts as none.
inline double proximity_term(double other_area, float d) {
  if (d == 0.0f) return 0.0;
  return other_area * 10000 / (d * d);
}

}  // namespace zelmora
