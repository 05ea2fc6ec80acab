// The landscape grid, its pristine copy and the patch-ID grid, with the cell
// codes that may stand in them.
#pragma once

#include <cstdint>
#include <vector>

namespace zelmora {

using Cell = std::int16_t;

inline constexpr Cell INTERIOR_BG = -990;
inline constexpr Cell EXTERIOR_BG = -999;
inline constexpr Cell VISITED = -777;
inline constexpr Cell TO_INTERIOR = -890;
inline constexpr Cell TO_EXTERIOR = -899;
inline constexpr Cell EDGE_MARK = -888;
inline constexpr Cell INNER_MARK = -800;
inline constexpr Cell COUNTED = -998;

struct Grid {
  std::vector<Cell> image;
  std::vector<Cell> image_copy;  // empty until the image is first loaded
  std::vector<Cell> id_map;      // empty when no ID image is read or written
  bool loaded = false;

  // Side results of the image reader.
  int class_min = 0;
  int class_max = 0;
  int code_limit = 0;
  std::int64_t landscape_cells = 0;
  int bg_kinds = 0;
};

}  // namespace zelmora
