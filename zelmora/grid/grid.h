// The landscape grid, the stages' marks on its cells and the patch-ID grid,
// with the cell codes that may stand in them and the accessors of grids and
// class-pair matrices.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelmora/grid/format_facts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmora {

using Cell = std::int16_t;
// Patch IDs run past the 16-bit range on landscapes of many patches.
using PatchId = std::int32_t;

inline constexpr Cell INTERIOR_BG = -990;
inline constexpr Cell EXTERIOR_BG = -999;
inline constexpr Cell VISITED = -777;
inline constexpr Cell TO_INTERIOR = -890;
inline constexpr Cell TO_EXTERIOR = -899;
inline constexpr Cell EDGE_MARK = -888;
inline constexpr Cell INNER_MARK = -800;
inline constexpr Cell COUNTED = -998;

// What the patch stages know of a cell of the class (or of the border code)
// they work on, kept beside the grid so that the grid keeps its codes: found
// by a fill, an edge cell of its patch, an inner cell.
using Mark = std::uint8_t;
inline constexpr Mark UNMARKED = 0;
inline constexpr Mark MARK_VISITED = 1;
inline constexpr Mark MARK_EDGE = 2;
inline constexpr Mark MARK_INNER = 3;

struct Grid {
  // The landscape's codes as loaded (background cells reclassified by the
  // background check). The class loop never writes them: its stages mark
  // cells in marks, so that every class and every worker reads the same
  // codes and nothing has to be restored between classes.
  std::vector<Cell> image;
  std::vector<Mark> marks;      // one per cell, UNMARKED before the class loop
  std::vector<PatchId> id_map;  // empty when no ID image is read or written
  bool loaded = false;          // image holds the loaded landscape
  // A class worker's grid: the run's codes, marks and patch IDs. A worker
  // marks and stamps only cells of its own class (and its border cells),
  // and reads the marks only of those.
  const Cell* shared_image = nullptr;
  Mark* shared_marks = nullptr;
  PatchId* shared_ids = nullptr;

  // Side results of the image reader.
  int class_min = 0;
  int class_max = 0;
  int code_limit = 0;
  std::int64_t landscape_cells = 0;
  int bg_kinds = 0;
  std::int64_t exterior_cells = 0;
  std::int64_t interior_cells = 0;
  // The landscape's header facts, and what its read said (Landscape).
  FormatFacts facts;
  std::string read_said;
  std::string read_warned;
};

// Where patch IDs are read or written: the run's id_map, also for a class
// worker.
inline PatchId* id_target(Grid& grid) {
  return grid.shared_ids != nullptr ? grid.shared_ids : grid.id_map.data();
}

// The codes and the marks the stages work on, also for a class worker.
inline const Cell* codes_of(const Grid& grid) {
  return grid.shared_image != nullptr ? grid.shared_image : grid.image.data();
}
inline Mark* marks_of(Grid& grid) {
  return grid.shared_marks != nullptr ? grid.shared_marks : grid.marks.data();
}

// Element of the cell at (row, col) in a rows x cols grid, row-major.
inline std::size_t cell_index(int cols, int row, int col) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
         static_cast<std::size_t>(col);
}

// One cell of image or id_map. No bounds check: callers test row
// and col against rows and cols first.
inline Cell cell_get(const std::vector<Cell>& grid, int cols, int row, int col) {
  return grid[cell_index(cols, row, col)];
}
inline void cell_set(std::vector<Cell>& grid, int cols, int row, int col, Cell code) {
  grid[cell_index(cols, row, col)] = code;
}
inline PatchId cell_get(const std::vector<PatchId>& grid, int cols, int row, int col) {
  return grid[cell_index(cols, row, col)];
}

// The first column from `from` on whose cell in `row` (a grid row of cols
// cells) holds code, or cols if none does. Eight cells are compared at once
// where the processor allows, so that the per-class scans pass quickly over
// the cells of other classes.
inline int next_in_row(const Cell* row, int from, int cols, Cell code) {
  int c = from;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi16(code);
  while (c + 8 <= cols) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, want));
    if (mask != 0) return c + std::countr_zero(static_cast<unsigned>(mask)) / 2;
    c += 8;
  }
#endif
  for (; c < cols; ++c)
    if (row[c] == code) return c;
  return cols;
}

// Entry (i, j) of a class-pair matrix (contrast or edge); i and j are the
// codes' numbers (ClassTables::slot_of).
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
