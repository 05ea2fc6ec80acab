#include "zelmora/patch/walk_fill.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace zelmora {
namespace {

// The unrolled test of an inner cell's neighbours below spells out this order.
constexpr bool order_is(int k, int dx, int dy) {
  return neighbour_offsets[k].dx == dx && neighbour_offsets[k].dy == dy;
}
static_assert(order_is(0, 0, -1) && order_is(1, 1, 0) && order_is(2, 0, 1) && order_is(3, -1, 0) &&
              order_is(4, 1, -1) && order_is(5, 1, 1) && order_is(6, -1, 1) && order_is(7, -1, -1));

// Cells taken by overwriting them in the grid.
struct InGrid {
  Cell* g;
  Cell code;
  Cell taken;
  bool free(std::ptrdiff_t at) const { return g[at] == code; }
  void take(std::ptrdiff_t at) const { g[at] = taken; }
};

// Cells taken by marking them beside a grid that keeps its codes.
struct Marked {
  const Cell* g;
  Mark* m;
  Cell code;
  Mark taken;
  bool free(std::ptrdiff_t at) const { return g[at] == code && m[at] == UNMARKED; }
  void take(std::ptrdiff_t at) const { m[at] = taken; }
};

template <typename Plane>
std::int32_t fill(const Plane& plane, int rows, int cols, int col, int row, const FillLists& lists,
                  int neighbours, const ListFull& on_full) {
  // Raw pointers into the lists, taken again whenever on_full enlarges them.
  std::int16_t* lx = nullptr;
  std::int16_t* ly = nullptr;
  std::uint8_t* check = nullptr;
  std::int32_t cap = 0;
  auto take_lists = [&] {
    lx = lists.x.data();
    ly = lists.y.data();
    check = lists.check.data();
    cap = static_cast<std::int32_t>(std::min({lists.x.size(), lists.y.size(), lists.check.size()}));
  };
  take_lists();
  auto make_room = [&](std::int32_t count) {
    on_full(count);
    take_lists();
    if (cap <= count) throw std::logic_error("walk_fill: list full");
  };

  const auto stride = static_cast<std::ptrdiff_t>(cols);
  std::ptrdiff_t step[8];
  for (int k = 0; k < 8; ++k) step[k] = neighbour_offsets[k].dy * stride + neighbour_offsets[k].dx;
  const unsigned all = (1u << neighbours) - 1u;

  std::int32_t count = 0;
  if (cap < 1) make_room(0);
  lx[0] = static_cast<std::int16_t>(col);
  ly[0] = static_cast<std::int16_t>(row);
  check[0] = 1;
  plane.take(static_cast<std::ptrdiff_t>(cell_index(cols, row, col)));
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
      int cx = lx[i];
      int cy = ly[i];
      // The walk's cell as a grid index, stepped along with cx and cy.
      std::ptrdiff_t at = cy * stride + cx;
      for (;;) {
        // The first neighbour in the fixed order that holds code: all of them
        // are tested at once and the lowest one taken.
        unsigned hits = 0;
        if (cx > 0 && cy > 0 && cx < cols - 1 && cy < rows - 1) {
          const std::ptrdiff_t up = at - stride;
          const std::ptrdiff_t dn = at + stride;
          hits = unsigned(plane.free(up)) | unsigned(plane.free(at + 1)) << 1 |
                 unsigned(plane.free(dn)) << 2 | unsigned(plane.free(at - 1)) << 3;
          if (neighbours == 8)
            hits |= unsigned(plane.free(up + 1)) << 4 | unsigned(plane.free(dn + 1)) << 5 |
                    unsigned(plane.free(dn - 1)) << 6 | unsigned(plane.free(up - 1)) << 7;
        } else {
          for (int k = 0; k < neighbours; ++k) {
            const int nx = cx + neighbour_offsets[k].dx;
            const int ny = cy + neighbour_offsets[k].dy;
            if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
            hits |= unsigned(plane.free(at + step[k])) << k;
          }
        }
        hits &= all;
        if (hits == 0) {
          check[cur] = 0;
          break;
        }
        const int k = std::countr_zero(hits);
        if (count >= cap) make_room(count);
        cx += neighbour_offsets[k].dx;
        cy += neighbour_offsets[k].dy;
        at += step[k];
        plane.take(at);
        lx[count] = static_cast<std::int16_t>(cx);
        ly[count] = static_cast<std::int16_t>(cy);
        check[count] = 1;
        cur = count;
        ++count;
        progress = true;
      }
      // A walk only ever clears the flag of its own start or of a cell it
      // appended, so the entries still to visit in this pass keep theirs.
      if (check[i]) live[kept++] = i;
    }
    live.resize(kept);
    for (std::int32_t k = end; k < count; ++k)
      if (check[k]) live.push_back(k);
  }
  return count;
}

}  // namespace

std::int32_t walk_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                       Cell taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full) {
  return fill(InGrid{grid.data(), code, taken}, rows, cols, col, row, lists, neighbours, on_full);
}

std::int32_t walk_fill(const Cell* grid, Mark* marks, int rows, int cols, int col, int row,
                       Cell code, Mark taken, const FillLists& lists, int neighbours,
                       const ListFull& on_full) {
  return fill(Marked{grid, marks, code, taken}, rows, cols, col, row, lists, neighbours, on_full);
}

}  // namespace zelmora
