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

// What a step tells of the next cell's neighbours. After a step in direction
// k from a cell whose neighbours that may still be free are the bits of s,
// carried[k][s] are the neighbours of the cell stepped to that may be free:
// those that are also neighbours of the cell stepped from keep what s says
// of them, the cell stepped from is taken, and the others are unknown (set).
// With `neighbours` of 4 only the side neighbours are known of either cell.
struct StepTable {
  std::uint8_t carried[8][256];
};

constexpr StepTable make_step_table(int neighbours) {
  StepTable t{};
  for (int k = 0; k < neighbours; ++k) {
    // For each neighbour j of the cell stepped to: which neighbour of the
    // cell stepped from it is (-1: none), or -2 for the cell stepped from.
    int seen_as[8] = {};
    for (int j = 0; j < neighbours; ++j) {
      const int dx = neighbour_offsets[k].dx + neighbour_offsets[j].dx;
      const int dy = neighbour_offsets[k].dy + neighbour_offsets[j].dy;
      seen_as[j] = dx == 0 && dy == 0 ? -2 : -1;
      for (int i = 0; i < neighbours; ++i)
        if (neighbour_offsets[i].dx == dx && neighbour_offsets[i].dy == dy) seen_as[j] = i;
    }
    for (int s = 0; s < (1 << neighbours); ++s) {
      unsigned bits = 0;
      for (int j = 0; j < neighbours; ++j) {
        if (seen_as[j] == -2) continue;
        if (seen_as[j] == -1 || (s >> seen_as[j] & 1) != 0) bits |= 1u << j;
      }
      t.carried[k][s] = static_cast<std::uint8_t>(bits);
    }
  }
  return t;
}

constexpr StepTable side_steps = make_step_table(4);
constexpr StepTable all_steps = make_step_table(8);

// Cells taken by overwriting them in the grid. A taken cell no longer holds
// code, so the code test alone tells a free cell.
struct InGrid {
  Cell* g;
  Cell code;
  Cell taken;
  static constexpr bool exact = true;
  unsigned match(std::ptrdiff_t at) const { return unsigned(g[at] == code); }
  bool still_free(std::ptrdiff_t at) const { return g[at] == code; }
  void take(std::ptrdiff_t at) const { g[at] = taken; }
};

// Cells taken by marking them beside a grid that keeps its codes. A cell of
// another code may be marked by another worker at the same time, so its mark
// is never read: the mark looked at is that of the cell when it holds code,
// else a local one that is never free. Both loads are made whatever the code,
// with no branch to guess.
struct Marked {
  const Cell* g;
  Mark* m;
  Cell code;
  Mark taken;
  static constexpr bool exact = false;
  unsigned match(std::ptrdiff_t at) const { return unsigned(g[at] == code); }
  bool still_free(std::ptrdiff_t at) const { return m[at] == UNMARKED; }
  void take(std::ptrdiff_t at) const { m[at] = taken; }
};

// The walk keeps in each entry's check byte the neighbours (bits in the order
// of neighbour_offsets) that were free when the cell was last looked at, less
// the one it stepped to. Cells are only ever taken, never given back, so
// those bits hold every neighbour still free: a cell visited again tests only
// them, lowest first, and an entry with none left is done (its flag 0). The
// lowest still-free bit is the first free neighbour in the fixed order, the
// one the walk takes, so the walk is that of testing all neighbours afresh.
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
  const bool diagonals = neighbours == 8;
  const StepTable& steps = diagonals ? all_steps : side_steps;
  // Columns 1 to cols - 2 and rows 1 to rows - 2 (as unsigned offsets from 1)
  // have all eight neighbours on the grid.
  const auto inner_cols = static_cast<unsigned>(cols - 2);
  const auto inner_rows = static_cast<unsigned>(rows - 2);

  // The neighbours of the cell at (cx, cy), index at, that hold code.
  auto match_neighbours = [&](int cx, int cy, std::ptrdiff_t at) -> unsigned {
    if (static_cast<unsigned>(cx - 1) < inner_cols && static_cast<unsigned>(cy - 1) < inner_rows) {
      const std::ptrdiff_t up = at - stride;
      const std::ptrdiff_t dn = at + stride;
      unsigned hits = plane.match(up) | plane.match(at + 1) << 1 | plane.match(dn) << 2 |
                      plane.match(at - 1) << 3;
      if (diagonals)
        hits |= plane.match(up + 1) << 4 | plane.match(dn + 1) << 5 | plane.match(dn - 1) << 6 |
                plane.match(up - 1) << 7;
      return hits;
    }
    unsigned hits = 0;
    for (int k = 0; k < neighbours; ++k) {
      const int nx = cx + neighbour_offsets[k].dx;
      const int ny = cy + neighbour_offsets[k].dy;
      if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
      hits |= plane.match(at + step[k]) << k;
    }
    return hits;
  };

  // Drops the lowest bits of hits (neighbours of the cell at `at` that held
  // code) while they are taken: the lowest bit left is the first free one.
  auto first_free = [&](unsigned hits, std::ptrdiff_t at) {
    while (hits != 0 && !plane.still_free(at + step[std::countr_zero(hits)])) hits &= hits - 1;
    return hits;
  };

  std::int32_t count = 0;
  if (cap < 1) make_room(0);
  lx[0] = static_cast<std::int16_t>(col);
  ly[0] = static_cast<std::int16_t>(row);
  {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(cell_index(cols, row, col));
    plane.take(at);
    check[0] = static_cast<std::uint8_t>(match_neighbours(col, row, at));
  }
  count = 1;

  std::vector<std::int32_t>& live = lists.live;
  live.clear();
  if (check[0] != 0) live.push_back(0);

  while (!live.empty()) {
    const std::int32_t end = count;  // cells added in this pass wait for the next
    std::size_t kept = 0;
    const std::size_t visits = live.size();
    for (std::size_t r = 0; r < visits; ++r) {
      const std::int32_t i = live[r];
      int cx = lx[i];
      int cy = ly[i];
      // The walk's cell as a grid index, stepped along with cx and cy.
      std::ptrdiff_t at = cy * stride + cx;
      // The entry's bits still free, lowest first.
      unsigned hits = first_free(check[i], at);
      if (hits == 0) {
        check[i] = 0;
        continue;
      }
      std::int32_t cur = i;
      for (;;) {
        const int k = std::countr_zero(hits);
        const unsigned left = hits & (hits - 1);  // all but the neighbour stepped to
        check[cur] = static_cast<std::uint8_t>(left);
        if (count >= cap) make_room(count);
        cx += neighbour_offsets[k].dx;
        cy += neighbour_offsets[k].dy;
        at += step[k];
        plane.take(at);
        lx[count] = static_cast<std::int16_t>(cx);
        ly[count] = static_cast<std::int16_t>(cy);
        cur = count;
        ++count;
        // Of the new cell's neighbours only those holding code and not known
        // taken from the cell stepped from can be free.
        hits = match_neighbours(cx, cy, at) & steps.carried[k][left];
        if constexpr (!Plane::exact) hits = first_free(hits, at);
        if (hits == 0) {
          check[cur] = 0;
          break;
        }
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
