/*
 * Counts cell sides on the landscape's boundary by looking at the four neighbours of each
 * landscape cell, in row blocks when the grid is tall enough. A block reads neighbours beyond its
 * own rows but writes only its own count.
 */
#include "zelmora/indices/boundary_pass.h"

#include <algorithm>

#include "zelmora/patch/walk_fill.h"

namespace zelmora {

std::int32_t boundary_pass(const std::vector<Cell>& image, int rows, int cols,
                           const Executor& executor) {
  auto count_rows = [&](int from, int to) {
    std::int32_t count = 0;
    for (int r = from; r < to; ++r) {
      for (int c = 0; c < cols; ++c) {
        const Cell v = cell_get(image, cols, r, c);
        if (v < 0 && v != INTERIOR_BG) continue;
        for (int k = 0; k < 4; ++k) {
          const int nc = c + neighbour_offsets[k].dx;
          const int nr = r + neighbour_offsets[k].dy;
          if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) {
            ++count;
            continue;
          }
          const Cell w = cell_get(image, cols, nr, nc);
          if (v == INTERIOR_BG) {
            // Sides between background and class are counted from the background cell alone, so
            // that they count once.
            if (w != INTERIOR_BG) ++count;
          } else if (w < 0 && w != INTERIOR_BG) {
            ++count;
          }
        }
      }
    }
    return count;
  };
  // An integer count: row blocks count apart and are added up.
  const int threads = std::min(executor.threads(), rows / 64);
  if (threads <= 1) return count_rows(0, rows);
  const auto blocks = static_cast<std::size_t>(threads);
  std::vector<std::int32_t> counts(blocks, 0);
  executor.for_blocks(blocks, threads, [&](std::size_t b) {
    const RowBlock rb = row_block(rows, blocks, b);
    counts[b] = count_rows(rb.begin, rb.end);
  });
  std::int32_t count = 0;
  for (const std::int32_t n : counts) count += n;
  return count;
}

}  // namespace zelmora
