#include "zelmora/patch/walk_fill.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  void fetch(std::ptrdiff_t at) const { __builtin_prefetch(g + at, 1); }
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
  void fetch(std::ptrdiff_t at) const {
    __builtin_prefetch(g + at);
    __builtin_prefetch(m + at, 1);
  }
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

  // The entries able to expand are those whose check byte is not 0: a pass
  // visits them in list order, those appended during it waiting for the
  // next. They are found through two levels of bits kept in lists.live,
  // 32-bit words: bit b of level-1 word w stands for the 64 entries from
  // 64 * (32 * w + b) on, set while any of them may be able to expand, and
  // bit b of level-2 word v for level-1 word 32 * v + b, set while that word
  // may be nonzero. A pass costs its visits and a word per 2^16 entries, and
  // the bits take a byte per 512 entries. A bit is only a hint, the check
  // bytes decide: a bit left set costs one look. All bits are clear when a
  // fill returns; word 0 notes a fill that ended early (its bits are cleared
  // by the next), word 1 holds the level-2 words (room for every cell of
  // the grid), then come level 2 and level 1.
  std::vector<std::int32_t>& live = lists.live;
  constexpr std::ptrdiff_t ahead_steps = 8;
  const std::size_t grid_cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const auto l2_words = static_cast<std::int32_t>((grid_cells >> 16) + 1);
  if (live.size() < 2 || live[0] != 0 || live[1] != l2_words) {
    live.assign(static_cast<std::size_t>(2 + l2_words) + 1, 0);
    live[1] = l2_words;
  }
  live[0] = 1;
  const std::size_t l1_at = static_cast<std::size_t>(2 + l2_words);
  std::uint32_t* l2 = reinterpret_cast<std::uint32_t*>(live.data() + 2);
  std::uint32_t* l1 = reinterpret_cast<std::uint32_t*>(live.data() + l1_at);
  std::size_t l1_words = live.size() - l1_at;
  // Room for the level-1 bits of the first n entries.
  auto cover = [&](std::int32_t n) {
    const std::size_t need = (static_cast<std::size_t>(n) + 2047) / 2048;
    if (need <= l1_words) return;
    live.resize(l1_at + std::max(need, 2 * l1_words), 0);
    l2 = reinterpret_cast<std::uint32_t*>(live.data() + 2);
    l1 = reinterpret_cast<std::uint32_t*>(live.data() + l1_at);
    l1_words = live.size() - l1_at;
  };
  auto set_live = [&](std::int32_t i) {
    const auto block = static_cast<std::uint32_t>(i) >> 6;
    l1[block >> 5] |= 1u << (block & 31);
    l2[block >> 10] |= 1u << ((block >> 5) & 31);
  };
  // The level-2 words that may be nonzero: [0, l2_used).
  std::size_t l2_used = 0;
  auto mark_new = [&](std::int32_t from, std::int32_t to) {
    cover(to);
    for (std::int32_t k = from; k < to; ++k)
      if (check[k]) set_live(k);
    l2_used = std::max(l2_used, static_cast<std::size_t>((to + 65535) >> 16));
  };
  mark_new(0, count);

  // Bit j set where entry base + j (of n <= 64) may expand.
  auto block_mask = [&](std::int32_t base, std::int32_t n) -> std::uint64_t {
#if defined(__SSE2__)
    if (n == 64) {
      const __m128i zero = _mm_setzero_si128();
      std::uint64_t zeros = 0;
      for (int q = 0; q < 4; ++q) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(check + base + 16 * q));
        zeros |= static_cast<std::uint64_t>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
                 << (16 * q);
      }
      return ~zeros;
    }
#endif
    std::uint64_t m = 0;
    for (std::int32_t j = 0; j < n; ++j) m |= static_cast<std::uint64_t>(check[base + j] != 0) << j;
    return m;
  };

  for (bool any = l2_used > 0; any;) {
    any = false;
    const std::int32_t end = count;  // cells added in this pass wait for the next
    for (std::size_t v = 0; v < l2_used; ++v) {
      std::uint32_t words = l2[v];
      std::uint32_t words_left = words;
      while (words != 0) {
        const std::size_t w = v * 32 + static_cast<std::size_t>(std::countr_zero(words));
        words &= words - 1;
        std::uint32_t blocks = l1[w];
        std::uint32_t blocks_left = blocks;
        while (blocks != 0) {
          const int b = std::countr_zero(blocks);
          blocks &= blocks - 1;
          const auto base = static_cast<std::int32_t>((w * 32 + static_cast<std::size_t>(b)) * 64);
          std::uint64_t visit = base < end ? block_mask(base, std::min(end - base, 64)) : 0;
          bool kept = false;
          while (visit != 0) {
            const std::int32_t i = base + std::countr_zero(visit);
            visit &= visit - 1;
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
              // A walk often runs on in the same direction, across rows: the
              // cells a few steps on are fetched ahead.
              {
                const std::ptrdiff_t on = at + ahead_steps * step[k];
                if (static_cast<std::size_t>(on) < grid_cells) plane.fetch(on);
              }
              lx[count] = static_cast<std::int16_t>(cx);
              ly[count] = static_cast<std::int16_t>(cy);
              cur = count;
              ++count;
              // Of the new cell's neighbours only those holding code and not
              // known taken from the cell stepped from can be free.
              hits = match_neighbours(cx, cy, at) & steps.carried[k][left];
              if constexpr (!Plane::exact) hits = first_free(hits, at);
              if (hits == 0) {
                check[cur] = 0;
                break;
              }
            }
            // A walk only ever clears the flag of its own start or of a cell
            // it appended, so the entries still to visit in this pass keep
            // theirs.
            kept = kept || check[i] != 0;
          }
          // Entries of the block appended in this pass are marked after it.
          if (!kept) blocks_left &= ~(1u << b);
        }
        l1[w] = blocks_left;
        if (blocks_left == 0) words_left &= ~(1u << (w & 31));
      }
      l2[v] = words_left;
      any = any || words_left != 0;
    }
    if (count > end) {
      mark_new(end, count);
      any = true;
    }
  }
  live[0] = 0;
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
