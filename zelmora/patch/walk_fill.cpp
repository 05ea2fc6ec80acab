#include "zelmora/patch/walk_fill.h"

#include <algorithm>
#include <stdexcept>

namespace zelmora {

std::int32_t walk_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                       Cell taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full) {
  auto capacity = [&] {
    return static_cast<std::int32_t>(
        std::min({lists.x.size(), lists.y.size(), lists.check.size()}));
  };
  std::int32_t cap = capacity();
  auto make_room = [&](std::int32_t count) {
    on_full(count);
    cap = capacity();
    if (cap <= count) throw std::logic_error("walk_fill: list full");
  };

  std::int32_t count = 0;
  if (cap < 1) make_room(0);
  lists.x[0] = static_cast<std::int16_t>(col);
  lists.y[0] = static_cast<std::int16_t>(row);
  lists.check[0] = 1;
  grid[cell_index(cols, row, col)] = taken;
  count = 1;

  std::vector<std::int32_t>& live = lists.live;
  live.clear();
  live.push_back(0);

  bool progress = true;
  while (progress) {
    progress = false;
    const std::int32_t end = count;  // cells added in this pass wait for the next
    std::size_t kept = 0;
    const std::size_t visits = live.size();
    for (std::size_t r = 0; r < visits; ++r) {
      const std::int32_t i = live[r];
      std::int32_t cur = i;
      int cx = lists.x[i];
      int cy = lists.y[i];
      for (;;) {
        int nx = 0;
        int ny = 0;
        bool found = false;
        for (int k = 0; k < neighbours; ++k) {
          nx = cx + neighbour_offsets[k].dx;
          ny = cy + neighbour_offsets[k].dy;
          if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
          if (grid[cell_index(cols, ny, nx)] == code) {
            found = true;
            break;
          }
        }
        if (!found) {
          lists.check[cur] = 0;
          break;
        }
        if (count >= cap) make_room(count);
        grid[cell_index(cols, ny, nx)] = taken;
        lists.x[count] = static_cast<std::int16_t>(nx);
        lists.y[count] = static_cast<std::int16_t>(ny);
        lists.check[count] = 1;
        cur = count;
        ++count;
        progress = true;
        cx = nx;
        cy = ny;
      }
      // A walk only ever clears the flag of its own start or of a cell it
      // appended, so the entries still to visit in this pass keep theirs.
      if (lists.check[i]) live[kept++] = i;
    }
    live.resize(kept);
    for (std::int32_t k = end; k < count; ++k)
      if (lists.check[k]) live.push_back(k);
  }
  return count;
}

}  // namespace zelmora
