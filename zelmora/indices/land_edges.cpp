#include <algorithm>
#include <bit>
#include <cstdlib>

#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/executor.h"
#include "zelmora/support/wide_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmora {

namespace {

// The pass's sums taken straight, in visiting order. The sums are kept in
// 32 bits; a 32-bit sum stops growing at 2^24 sides, so each also runs in
// 64 bits and takes over once it passes that (larger landscapes only). The
// sums of whole sides (faces_all, edge_adj) add only 1s: their value is the
// count itself, rounded to 32 bits.
struct DirectSums {
  std::int64_t faces = 0;
  std::int64_t adjacent_sides = 0;
  WideSum edge_len, land_cw;
  std::int32_t* edge = nullptr;  // the class-pair matrix, or none
  std::size_t side = 0;
  void face() { ++faces; }
  void length_one() { edge_len += 1.0f; }
  void length_bw(float bw) { edge_len += bw; }
  void adjacent() { ++adjacent_sides; }
  void contrast(float v) { land_cw += v; }
  void pair(int i, int j) {
    edge[static_cast<std::size_t>(i) * side + static_cast<std::size_t>(j)] += 1;
  }
};

// One row block's share for the threads: the counts, and the additions to
// the two sums of mixed terms kept in visiting order, so that they can be
// added to the sums block after block in the order of one pass. Each block
// has cache lines of its own: the threads write their counts all the time.
struct alignas(64) BlockSums {
  std::int64_t faces = 0;
  std::int64_t adjacent_sides = 0;
  std::vector<std::uint8_t> lengths;  // each 1 or bound_wght (0 or 1 here)
  std::vector<float> contrasts;
  std::vector<std::int32_t> pairs;  // side x side, or none
  std::size_t side = 0;
  void face() { ++faces; }
  void length_one() { lengths.push_back(0); }
  void length_bw(float) { lengths.push_back(1); }
  void adjacent() { ++adjacent_sides; }
  void contrast(float v) { contrasts.push_back(v); }
  void pair(int i, int j) {
    pairs[static_cast<std::size_t>(i) * side + static_cast<std::size_t>(j)] += 1;
  }
};

// The slot of every class code 0 .. 32767 in the class-pair matrices, -1
// for codes outside them, looked up once for the pass.
std::vector<std::int32_t> code_slots(const ClassTables& t) {
  std::vector<std::int32_t> slots(32768, -1);
  // Only the codes of the matrices have a slot: a window's landscape pays
  // for its few codes, not for all of them.
  const int first = std::max(t.matrix_min, 0);
  const int end = std::min(t.matrix_min + t.matrix_size, 32768);
  for (int code = first; code < end; ++code)
    slots[static_cast<std::size_t>(code)] = t.slot_of(code);
  return slots;
}

// The sides of the taking-part cells of rows from .. to - 1, into sums.
// Read from the clean copy: a side is counted from the first of its two
// taking-part cells in visiting order, which is what marking each handled
// cell COUNTED achieves, so no marks need be written. Each cell's sides go
// north, east, south, west.
template <typename Sums>
void count_rows(const LandContext& run, const std::vector<Cell>& grid,
                const std::vector<std::int32_t>& slots, int from, int to, Sums& sums,
                bool with_pairs) {
  const RunParams& par = run.params;
  const int rows = par.rows;
  const int cols = par.cols;
  const float bw = par.bound_wght;
  const ClassTables& t = run.tables;
  const auto msize = static_cast<std::size_t>(t.side());
  const bool weights = par.use_weights && !t.contrast.empty();
  const float* contrast = t.contrast.data();
  const std::int32_t* slot = slots.data();
  // Pairs outside the matrices (border classes beyond a weight file's
  // range) weigh 0 and are not counted in edge.
  auto weight = [&](std::int32_t i, std::int32_t j) {
    if (i < 0 || j < 0) return 0.0f;
    return contrast[static_cast<std::size_t>(i) * msize + static_cast<std::size_t>(j)];
  };
  auto takes_part = [](Cell v) { return v >= 0 || v == INTERIOR_BG; };

  // A side on the grid's edge.
  auto outside = [&]() __attribute__((always_inline)) {
    sums.face();
    sums.length_bw(bw);
    if (weights) sums.contrast(bw);
  };
  // A side of the taking-part cell s facing b != s that was not counted
  // from b.
  auto side = [&](Cell s, Cell b) __attribute__((always_inline)) {
    sums.face();
    const bool border = b < 0 && b > INTERIOR_BG;
    const bool other_class = b >= 0 || (border && b != -s);
    const bool background = b == EXTERIOR_BG || b == INTERIOR_BG;
    if (other_class) {
      if (s == INTERIOR_BG) {
        sums.length_bw(bw);
      } else {
        sums.length_one();
        sums.adjacent();
      }
    } else if (background) {
      sums.length_bw(bw);
    }
    if (s == INTERIOR_BG) {
      if (weights) sums.contrast(bw);
      return;
    }
    const std::int32_t i = slot[s];
    if (weights) {
      if (b >= 0)
        sums.contrast(weight(i, slot[b]));
      else if (border)
        sums.contrast(weight(i, slot[-b]));
      else if (background)
        sums.contrast(bw);
    }
    if (other_class && with_pairs) {
      const std::int32_t j = slot[b >= 0 ? b : -b];
      if (i >= 0 && j >= 0) {
        if (s < std::abs(static_cast<int>(b)))
          sums.pair(i, j);
        else
          sums.pair(j, i);
      }
    }
  };

  for (int r = from; r < to; ++r) {
    const Cell* row = grid.data() + cell_index(cols, r, 0);
    const Cell* up = r > 0 ? row - cols : nullptr;
    const Cell* down = r + 1 < rows ? row + cols : nullptr;
    auto cell = [&](int c) __attribute__((always_inline)) {
      const Cell s = row[c];
      if (!takes_part(s)) return;
      // A cell inside its own kind on all four sides adds nothing.
      if (up != nullptr && down != nullptr && c > 0 && c + 1 < cols && up[c] == s && down[c] == s &&
          row[c - 1] == s && row[c + 1] == s)
        return;
      if (up == nullptr)
        outside();
      else if (up[c] != s && !takes_part(up[c]))
        side(s, up[c]);
      if (c + 1 >= cols)
        outside();
      else if (row[c + 1] != s)
        side(s, row[c + 1]);
      if (down == nullptr)
        outside();
      else if (down[c] != s)
        side(s, down[c]);
      if (c == 0)
        outside();
      else if (row[c - 1] != s && !takes_part(row[c - 1]))
        side(s, row[c - 1]);
    };
    int c = 0;
#if defined(__SSE2__)
    if (up != nullptr && down != nullptr && cols > 17) {
      // The inner cells sixteen at a time: one bit a cell for each side
      // to count (north, east, south, west, as in the loop below), and only
      // the cells with a side to count visited, in the same order.
      cell(0);
      const __m128i none = _mm_set1_epi16(-1);
      const __m128i interior = _mm_set1_epi16(INTERIOR_BG);
      auto load = [](const Cell* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      };
      auto part = [&](__m128i v) {
        return _mm_or_si128(_mm_cmpgt_epi16(v, none), _mm_cmpeq_epi16(v, interior));
      };
      // Per eight cells: the masks of sides to count (all ones) and of
      // cells that take part.
      auto sides = [&](int at, __m128i& n, __m128i& e, __m128i& s, __m128i& w, __m128i& p) {
        const __m128i v = load(row + at);
        const __m128i nv = load(up + at), ev = load(row + at + 1);
        const __m128i sv = load(down + at), wv = load(row + at - 1);
        n = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(nv, v), part(nv)), none);
        e = _mm_andnot_si128(_mm_cmpeq_epi16(ev, v), none);
        s = _mm_andnot_si128(_mm_cmpeq_epi16(sv, v), none);
        w = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(wv, v), part(wv)), none);
        p = part(v);
      };
      auto bits = [](__m128i lo, __m128i hi) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
      };
      for (c = 1; c + 16 < cols; c += 16) {
        __m128i n0, e0, s0, w0, p0, n1, e1, s1, w1, p1;
        sides(c, n0, e0, s0, w0, p0);
        sides(c + 8, n1, e1, s1, w1, p1);
        const unsigned nb = bits(n0, n1), eb = bits(e0, e1), sb = bits(s0, s1), wb = bits(w0, w1);
        for (unsigned any = (nb | eb | sb | wb) & bits(p0, p1); any != 0; any &= any - 1) {
          const int k = std::countr_zero(any);
          const int x = c + k;
          const Cell v = row[x];
          if (nb >> k & 1u) side(v, up[x]);
          if (eb >> k & 1u) side(v, row[x + 1]);
          if (sb >> k & 1u) side(v, down[x]);
          if (wb >> k & 1u) side(v, row[x - 1]);
        }
      }
    }
#endif
    for (; c < cols; ++c) cell(c);
  }
}

// Adds a block's kept additions to the two sums, side by side and each in
// its own order: the edge lengths (0 for 1, 1 for bw) and the contrasts. The
// sums run in locals, so that they stay in registers.
[[gnu::noinline]] void add_kept(const std::vector<std::uint8_t>& lengths,
                                const std::vector<float>& contrasts, float bw, WideSum& edge_len,
                                WideSum& land_cw) {
  WideSum len = edge_len, cw = land_cw;
  const float pick[2] = {1.0f, bw};
  const std::uint8_t* l = lengths.data();
  const float* c = contrasts.data();
  const std::size_t nl = lengths.size(), nc = contrasts.size();
  const std::size_t both = std::min(nl, nc);
  for (std::size_t i = 0; i < both; ++i) {
    len += pick[l[i]];
    cw += c[i];
  }
  for (std::size_t i = both; i < nl; ++i) len += pick[l[i]];
  for (std::size_t i = both; i < nc; ++i) cw += c[i];
  edge_len = len;
  land_cw = cw;
}

}  // namespace

LandEdgeSums count_land_edges(const LandContext& run, const std::vector<Cell>& grid,
                              std::size_t edge_size, int threads_wanted) {
  LandEdgeSums ce;
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  std::vector<std::int32_t>& edge = ce.edge;
  edge.assign(edge_size, 0);
  const bool with_pairs = !edge.empty();
  const auto side = static_cast<std::size_t>(std::max(run.tables.side(), 0));
  const std::vector<std::int32_t> slots = code_slots(run.tables);

  // Row blocks on the threads keep class-pair counts of their own: with
  // many classes one pass costs less.
  const bool few_pairs = side * side <= (std::size_t{1} << 16);
  const int threads = few_pairs ? std::min(threads_wanted, rows / 16) : 1;
  if (threads <= 1 || cols <= 0) {
    DirectSums sums;
    sums.edge = edge.data();
    sums.side = side;
    count_rows(run, grid, slots, 0, rows, sums, with_pairs);
    ce.faces_all = static_cast<float>(sums.faces);
    ce.edge_len = sums.edge_len.value();
    ce.edge_adj = static_cast<float>(sums.adjacent_sides);
    ce.land_cw = sums.land_cw.value();
    return ce;
  }

  // Rounds of one chunk of rows per thread (about 2^20 cells each, which
  // bounds the kept additions), counted in parallel and then added to the
  // sums chunk after chunk. The sums of whole sides (faces_all, edge_adj)
  // add only 1s: their value is the count itself.
  const int chunk_rows = std::max(1, (1 << 20) / cols);
  const auto blocks = static_cast<std::size_t>(threads);
  std::vector<BlockSums> parts(blocks);
  for (BlockSums& b : parts) {
    b.side = side;
    if (with_pairs) b.pairs.assign(side * side, 0);
  }
  const float bw = run.params.bound_wght;
  WideSum edge_len, land_cw;
  std::int64_t faces = 0;
  std::int64_t adjacent_sides = 0;
  const Executor& executor = run_executor(run);
  for (int first = 0; first < rows; first += chunk_rows * threads) {
    executor.for_blocks(blocks, threads, [&](std::size_t b) {
      const int from = std::min(rows, first + static_cast<int>(b) * chunk_rows);
      const int to = std::min(rows, from + chunk_rows);
      count_rows(run, grid, slots, from, to, parts[b], with_pairs);
    });
    for (BlockSums& b : parts) {
      add_kept(b.lengths, b.contrasts, bw, edge_len, land_cw);
      faces += b.faces;
      adjacent_sides += b.adjacent_sides;
      b.lengths.clear();
      b.contrasts.clear();
      b.faces = 0;
      b.adjacent_sides = 0;
    }
  }
  for (const BlockSums& b : parts)
    for (std::size_t i = 0; i < b.pairs.size(); ++i) edge[i] += b.pairs[i];
  ce.faces_all = static_cast<float>(faces);
  ce.edge_len = edge_len.value();
  ce.edge_adj = static_cast<float>(adjacent_sides);
  ce.land_cw = land_cw.value();
  return ce;
}

void put_land_edges(const LandContext& run, LandEdgeSums& sums) {
  ClassEdges& ce = run.class_edges;
  ce.faces_all = sums.faces_all;
  ce.edge_len = sums.edge_len;
  ce.edge_adj = sums.edge_adj;
  run.land.land_cw = sums.land_cw;
  run.land_tables.edge.swap(sums.edge);
}

void land_edges(const LandContext& run) {
  const std::vector<Cell>& grid = clean_grid(run);
  LandEdgeSums sums =
      count_land_edges(run, grid, run.land_tables.edge.size(), run_executor(run).threads());
  put_land_edges(run, sums);
}

}  // namespace zelmora
