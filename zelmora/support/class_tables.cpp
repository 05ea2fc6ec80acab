/*
 * Finds which class codes an image uses and numbers them without gaps. The flags from
 * codes_present are what index_pair_codes takes as present, both indexed by code + 32768.
 */
#include "zelmora/support/class_tables.h"

namespace zelmora {

std::vector<std::uint8_t> codes_present(const std::vector<Cell>& image) {
  std::vector<std::uint8_t> present(65536, 0);
  for (const Cell v : image) {
    if (v >= 0)
      present[static_cast<std::size_t>(v) + 32768] = 1;
    else if (v > INTERIOR_BG)
      present[static_cast<std::size_t>(-v) + 32768] = 1;
  }
  return present;
}

void index_pair_codes(ClassTables& t, const std::vector<std::uint8_t>& present) {
  const int size = t.matrix_size > 0 ? t.matrix_size : 0;
  t.slot.assign(static_cast<std::size_t>(size), -1);
  int next = 0;
  for (int i = 0; i < size; ++i) {
    const int code = t.matrix_min + i;
    if (code < -32768 || code > 32767) continue;
    // With matrix_min 3, matrix_size 4 and only codes 3 and 6 present, slot becomes 0, -1, -1, 1
    // and pair_side 2.
    if (present[static_cast<std::size_t>(code + 32768)] != 0)
      t.slot[static_cast<std::size_t>(i)] = next++;
  }
  t.pair_side = next;
}

}  // namespace zelmora
