// The contrast-weight matrix with its code range, and the class-name table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelmora/grid/grid.h"

namespace zelmora {

struct ClassTables {
  int matrix_min = 0;
  int matrix_max = 0;
  int matrix_size = 0;  // codes in the range matrix_min .. matrix_max
  // The class-pair matrices (contrast and edge) are pair_side x pair_side,
  // over the codes of the range that occur in the image (as classes or as
  // landscape-border classes), numbered in ascending order: their size
  // follows the classes present, not the code range. slot holds each code's
  // number by code - matrix_min, -1 for a code that does not occur. While
  // slot is empty every code of the range has its own number.
  std::vector<std::int32_t> slot;
  int pair_side = 0;
  std::vector<float> contrast;    // pair_side x pair_side, when use_weights
  std::vector<std::string> name;  // per class position, when use_names

  // The number of code in the class-pair matrices, or -1 for none.
  int slot_of(int code) const {
    const int i = code - matrix_min;
    if (i < 0 || i >= matrix_size) return -1;
    return slot.empty() ? i : slot[static_cast<std::size_t>(i)];
  }
  // Side of the class-pair matrices.
  int side() const { return slot.empty() ? matrix_size : pair_side; }
};

// Flags by code + 32768: the codes the cells of image stand for, a class
// code for a landscape cell and the class of a landscape-border cell.
std::vector<std::uint8_t> codes_present(const std::vector<Cell>& image);

// Numbers the codes of the range (matrix_min .. matrix_max) that present
// flags, in ascending order: sets slot and pair_side.
void index_pair_codes(ClassTables& t, const std::vector<std::uint8_t>& present);

}  // namespace zelmora
