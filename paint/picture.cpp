/*
 * Sizes and owns the pixel memory of a picture at 3 bytes a cell. Picture::allocate relies on
 * buffer_size to refuse negative or overflowing dimensions, and changes the object only once it
 * has the memory.
 */
#include "paint/picture.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

namespace paint {

std::optional<std::size_t> buffer_size(long rows, long cols, std::size_t bytes_per_cell) {
  if (rows < 0 || cols < 0) return std::nullopt;
  std::size_t cells, bytes;
  if (__builtin_mul_overflow(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols),
                             &cells) ||
      __builtin_mul_overflow(cells, bytes_per_cell, &bytes) ||
      bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    return std::nullopt;
  return bytes;
}

bool Picture::allocate(long rows, long cols) {
  auto bytes = buffer_size(rows, cols, 3);
  if (!bytes) return false;
  // Large pictures sit on huge pages where the system offers them: painting
  // then costs one page fault per 2 MiB instead of per 4 KiB.
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  const bool large = *bytes >= huge_page;
  // A 1000 x 1000 picture needs 3000000 bytes and gets 4194304, since aligned_alloc wants a
  // multiple of the alignment. An empty picture asks for 1 byte, so that a null pointer can only
  // mean failure.
  const std::size_t capacity =
      large ? (*bytes + huge_page - 1) / huge_page * huge_page : (*bytes ? *bytes : 1);
  auto* p = static_cast<std::uint8_t*>(large ? std::aligned_alloc(huge_page, capacity)
                                             : std::malloc(capacity));
  if (!p) return false;
  if (large) madvise(p, capacity, MADV_HUGEPAGE);
  rgb_.reset(p);
  rows_ = rows;
  cols_ = cols;
  cells_ = *bytes / 3;
  return true;
}

// free fits both malloc and aligned_alloc.
void Picture::Release::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace paint
