// The landscape grid, its pristine copy and the patch-ID grid, with the cell
// codes that may stand in them and the accessors of grids and class-pair
// matrices.
#pragma once

#include <cstddef>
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
  bool loaded = false;           // image_copy holds the loaded image

  // Side results of the image reader.
  int class_min = 0;
  int class_max = 0;
  int code_limit = 0;
  std::int64_t landscape_cells = 0;
  int bg_kinds = 0;
};

// Element of the cell at (row, col) in a rows x cols grid, row-major.
inline std::size_t cell_index(int cols, int row, int col) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
         static_cast<std::size_t>(col);
}

// One cell of image, image_copy or id_map. No bounds check: callers test row
// and col against rows and cols first.
inline Cell cell_get(const std::vector<Cell>& grid, int cols, int row, int col) {
  return grid[cell_index(cols, row, col)];
}
inline void cell_set(std::vector<Cell>& grid, int cols, int row, int col, Cell code) {
  grid[cell_index(cols, row, col)] = code;
}

// Entry (i, j) of a class-pair matrix (contrast or edge); i and j are already
// offset by matrix_min.
template <typename T>
inline T matrix_get(const std::vector<T>& matrix, int matrix_size, int i, int j) {
  return matrix[static_cast<std::size_t>(i) * static_cast<std::size_t>(matrix_size) +
                static_cast<std::size_t>(j)];
}
template <typename T>
inline void matrix_set(std::vector<T>& matrix, int matrix_size, int i, int j, T value) {
  matrix[static_cast<std::size_t>(i) * static_cast<std::size_t>(matrix_size) +
         static_cast<std::size_t>(j)] = value;
}

}  // namespace zelmora
