#include "zelmora/patch/nearest_neighbours.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace zelmora {
namespace {

// Larger than any squared gap on a 32767 x 32767 grid.
constexpr std::int64_t kFar = std::int64_t{1} << 40;
constexpr std::int64_t kMaxGap = std::int64_t{2} * 32768 * 32768;
constexpr int kLeafSize = 8;
constexpr std::int32_t kMixed = -1;

// A node of the index: the box of its cells, and the one patch they all
// belong to (kMixed when several), so that a search can skip whole parts of
// its own patch.
struct Node {
  std::int16_t x0, x1, y0, y1;
  std::int32_t label;
};

// Squared gap between two boxes: never above that of any two cells in them.
// For a box of one row it is exactly the smallest gap of its cells.
inline std::int64_t box_gap2(const Node& a, const Node& n) {
  std::int64_t gx = 0, gy = 0;
  if (a.x1 < n.x0)
    gx = n.x0 - a.x1 - 1;
  else if (a.x0 > n.x1)
    gx = a.x0 - n.x1 - 1;
  if (a.y1 < n.y0)
    gy = n.y0 - a.y1 - 1;
  else if (a.y0 > n.y1)
    gy = a.y0 - n.y1 - 1;
  if (gx < 0) gx = 0;
  if (gy < 0) gy = 0;
  return gx * gx + gy * gy;
}

// The smallest squared gap whose distance is at least limit (kFar if none):
// pairs that far apart cannot change a distance that starts at limit.
std::int64_t first_gap_at_least(float cellsize, double limit) {
  if (!(static_cast<double>(gap_metres(kMaxGap, cellsize)) >= limit)) return kFar;
  std::int64_t lo = 0, hi = kMaxGap;  // gap_metres(hi) >= limit
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (static_cast<double>(gap_metres(mid, cellsize)) >= limit)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The largest squared gap whose distance is within limit (-1 if none).
std::int64_t last_gap_within(float cellsize, float limit) {
  if (!(gap_metres(0, cellsize) <= limit)) return -1;
  if (gap_metres(kMaxGap, cellsize) <= limit) return kMaxGap;
  std::int64_t lo = 0, hi = kMaxGap;  // within at lo, beyond at hi
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (gap_metres(mid, cellsize) <= limit)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Integer square root: the largest r with r * r <= v (v >= 0).
int isqrt(std::int64_t v) {
  auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<int>(r);
}

// The class's edge cells as runs along rows, patch after patch: the gap from
// a cell to a run is that to the run's nearest cell, so comparing runs gives
// the minimum over cells with far fewer comparisons along straight edges.
// A patch's runs go by row, then by column; every row of a patch holds one
// of its edge cells at least, and so does every column.
struct ClassRuns {
  std::vector<std::int16_t> x0, x1, y;
  std::vector<std::int32_t> first;  // per patch, its first run; one more entry at the end
  std::vector<std::int16_t> top;    // per patch, its top row
  // For a patch of more than kRowIndexRuns runs, where its rows start:
  // row_first[row_base[p] + k] is the first run of row top[p] + k (one more
  // entry after its last row, bottom[p]); row_base[p] is -1 for others.
  std::vector<std::int32_t> row_base;
  std::vector<std::int16_t> bottom;
  std::vector<std::int32_t> row_first;
  static constexpr std::size_t kRowIndexRuns = 32;

  explicit ClassRuns(std::span<const NnPatch> patches) {
    std::size_t cells = 0, most = 0;
    for (const NnPatch& p : patches) {
      cells += p.cols.size();
      most = std::max(most, p.cols.size());
    }
    // A run per cell at most: room reserved, filled as the runs are found.
    x0.reserve(cells);
    x1.reserve(cells);
    y.reserve(cells);
    first.reserve(patches.size() + 1);
    top.reserve(patches.size());
    // Scratch for the largest patch, left uninitialised: only the parts a
    // patch uses are ever written (and so take memory).
    const auto keys = std::make_unique_for_overwrite<std::uint32_t[]>(most);
    const auto spare = std::make_unique_for_overwrite<std::uint32_t[]>(most);
    const auto count = std::make_unique_for_overwrite<std::int32_t[]>(most + 1);
    // add_stretches gives up before it holds more than this many.
    const auto stretches =
        std::make_unique_for_overwrite<std::uint64_t[]>((most + kStretchCells) / 8 + 4);
    // add_marked takes patches whose box needs at most this many words; they
    // are left all clear.
    std::vector<std::uint64_t> marks(2 * most + 64, 0);
    std::size_t nruns = 0;
    for (const NnPatch& p : patches) {
      first.push_back(static_cast<std::int32_t>(nruns));
      const std::size_t n = p.cols.size();
      if (n == 0) {
        top.push_back(32767);
        bottom.push_back(-1);
        row_base.push_back(-1);
        continue;
      }
      const std::size_t from = nruns;
      if (add_marked(p, marks)) {
      } else if (n < kStretchCells || !add_stretches(p, stretches.get())) {
        const std::uint32_t* sorted = sort_cells(p, keys.get(), spare.get(), count.get());
        for (std::size_t c = 0; c < n; ++c) {
          const std::uint32_t k = sorted[c];
          const auto cx = static_cast<std::int16_t>(k & 0xFFFF);
          const auto cy = static_cast<std::int16_t>(k >> 16);
          if (y.size() > from && y.back() == cy && x1.back() + 1 == cx) {
            x1.back() = cx;
          } else {
            x0.push_back(cx);
            x1.push_back(cx);
            y.push_back(cy);
          }
        }
      }
      nruns = y.size();
      top.push_back(y[from]);
      bottom.push_back(y.back());
      row_base.push_back(nruns - from > kRowIndexRuns ? index_rows(from, nruns) : -1);
    }
    first.push_back(static_cast<std::int32_t>(nruns));
  }

  // Adds the runs of a patch whose box is not much larger than its cells
  // (as every patch but the rare ring or line across the grid): its cells
  // marked in a bit per cell of its box, row by row, and each row's runs
  // read off the marks, which are left clear. Returns false, having added
  // nothing, for a box of more than 2n + 64 words.
  bool add_marked(const NnPatch& p, std::vector<std::uint64_t>& marks) {
    const std::size_t n = p.cols.size();
    int lo_x = p.cols[0], hi_x = lo_x, lo_y = p.rows[0], hi_y = lo_y;
    for (std::size_t c = 1; c < n; ++c) {
      lo_x = std::min<int>(lo_x, p.cols[c]);
      hi_x = std::max<int>(hi_x, p.cols[c]);
      lo_y = std::min<int>(lo_y, p.rows[c]);
      hi_y = std::max<int>(hi_y, p.rows[c]);
    }
    const auto words = static_cast<std::size_t>(hi_x - lo_x + 64) / 64;
    const auto h = static_cast<std::size_t>(hi_y - lo_y + 1);
    if (h * words > 2 * n + 64) return false;
    std::uint64_t* const m = marks.data();
    for (std::size_t c = 0; c < n; ++c) {
      const auto dx = static_cast<unsigned>(p.cols[c] - lo_x);
      m[static_cast<std::size_t>(p.rows[c] - lo_y) * words + (dx >> 6)] |= std::uint64_t{1}
                                                                             << (dx & 63);
    }
    auto add = [&](std::size_t a, std::size_t b, std::size_t r) {
      x0.push_back(static_cast<std::int16_t>(lo_x + static_cast<int>(a)));
      x1.push_back(static_cast<std::int16_t>(lo_x + static_cast<int>(b)));
      y.push_back(static_cast<std::int16_t>(lo_y + static_cast<int>(r)));
    };
    for (std::size_t r = 0; r < h; ++r) {
      std::uint64_t* const row = m + r * words;
      if (words == 1) {
        std::uint64_t bits = row[0];
        row[0] = 0;
        while (bits != 0) {
          const int a = std::countr_zero(bits);
          const int len = std::countr_one(bits >> a);
          add(static_cast<std::size_t>(a), static_cast<std::size_t>(a + len - 1), r);
          bits = a + len >= 64 ? 0 : bits & (~std::uint64_t{0} << (a + len));
        }
        continue;
      }
      // Runs across words: from each set bit to the next clear one.
      std::size_t w = 0;
      std::uint64_t bits = row[0];
      for (;;) {
        while (bits == 0 && ++w < words) bits = row[w];
        if (w >= words) break;
        const std::size_t a = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        std::uint64_t clear = ~row[w] & (~std::uint64_t{0} << (a & 63));
        while (clear == 0 && ++w < words) clear = ~row[w];
        const std::size_t e =
            w >= words ? words * 64 : w * 64 + static_cast<std::size_t>(std::countr_zero(clear));
        add(a, e - 1, r);
        if (w >= words) break;
        bits = row[w] & (~std::uint64_t{0} << (e & 63));
      }
      std::fill(row, row + words, 0);
    }
    return true;
  }

  // Adds the runs of a patch whose list holds long stretches of cells side
  // by side along a row (a fill following a snake or a straight edge), found
  // in the list's order and then sorted: far fewer than its cells. Returns
  // false, having added nothing, when the stretches are short.
  static constexpr std::size_t kStretchCells = 64;
  bool add_stretches(const NnPatch& p, std::uint64_t* stretches) {
    const std::size_t n = p.cols.size();
    auto key = [](int row, int lo, int hi) {
      return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(row)) << 32) |
             (static_cast<std::uint64_t>(static_cast<std::uint16_t>(lo)) << 16) |
             static_cast<std::uint16_t>(hi);
    };
    std::size_t count = 0;
    int row = p.rows[0], lo = p.cols[0], hi = lo, last = lo, dir = 0;
    for (std::size_t c = 1; c < n; ++c) {
      const int x = p.cols[c];
      const int step = x - last;
      if (p.rows[c] == row && (step == 1 || step == -1) && step != -dir) {
        dir = step;
        last = x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        continue;
      }
      stretches[count++] = key(row, lo, hi);
      // Stretches of fewer than 8 cells on average: the cells are sorted.
      if (8 * count > c + kStretchCells) return false;
      row = p.rows[c];
      lo = hi = last = x;
      dir = 0;
    }
    stretches[count++] = key(row, lo, hi);
    std::sort(stretches, stretches + count);
    const std::size_t from = y.size();
    for (std::size_t k = 0; k < count; ++k) {
      const auto cy = static_cast<std::int16_t>(stretches[k] >> 32);
      const auto a = static_cast<std::int16_t>(stretches[k] >> 16);
      const auto b = static_cast<std::int16_t>(stretches[k]);
      if (y.size() > from && y.back() == cy && a <= x1.back() + 1) {
        x1.back() = std::max(x1.back(), b);
      } else {
        x0.push_back(a);
        x1.push_back(b);
        y.push_back(cy);
      }
    }
    return true;
  }

  // Lists where the rows of runs [from, to) (one patch's) start.
  std::int32_t index_rows(std::size_t from, std::size_t to) {
    const auto base = static_cast<std::int32_t>(row_first.size());
    const int t = y[from], h = y[to - 1] - t + 1;
    std::size_t r = from;
    for (int k = 0; k <= h; ++k) {
      while (r < to && y[r] < t + k) ++r;
      row_first.push_back(static_cast<std::int32_t>(r));
    }
    return base;
  }

  // The smallest squared gap between the run [a, b] of row cy and patch p's
  // runs when it is at most limit, otherwise some value above limit; for a
  // patch with its rows indexed. Rows are taken outwards from cy, until
  // their own gap rules out anything nearer.
  std::int64_t min_gap2_within(std::size_t p, int a, int b, int cy, std::int64_t limit) const {
    const int t = top[p], bt = bottom[p];
    const std::int32_t* rf = row_first.data() + row_base[p];
    std::int64_t m = kFar;
    auto take_row = [&](int r) {
      std::int64_t gy = (r > cy ? r - cy : cy - r) - 1;
      if (gy < 0) gy = 0;
      const std::int64_t gy2 = gy * gy;
      if (gy2 > limit || gy2 >= m) return false;
      std::int32_t gx2 = std::numeric_limits<std::int32_t>::max();
      for (std::int32_t k = rf[r - t]; k < rf[r - t + 1]; ++k) {
        std::int32_t gx =
            std::max(x0[static_cast<std::size_t>(k)] - b, a - x1[static_cast<std::size_t>(k)]) - 1;
        gx = gx < 0 ? 0 : gx;
        gx2 = std::min(gx2, gx * gx);
      }
      if (gx2 != std::numeric_limits<std::int32_t>::max()) m = std::min(m, gy2 + gx2);
      return true;
    };
    const int start = std::clamp(cy, t, bt);
    for (int r = start; r <= bt && take_row(r); ++r) {
    }
    for (int r = start - 1; r >= t && take_row(r); --r) {
    }
    return m;
  }

  // Gives the patch's cells as row << 16 | column, ascending, in keys or in
  // spare (the one returned). Cells already in order (a fill along a row)
  // stay as they are, a few are sorted in place; more go by a counting pass
  // over the patch's rows (a span of at most n values, as every row of a
  // patch holds one of its edge cells), then each row's few cells by column.
  static const std::uint32_t* sort_cells(const NnPatch& p, std::uint32_t* keys,
                                         std::uint32_t* spare, std::int32_t* count) {
    const std::size_t n = p.cols.size();
    bool ordered = true;
    std::uint32_t lo_y = 0xFFFF, hi_y = 0;
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint32_t cy = static_cast<std::uint16_t>(p.rows[c]);
      keys[c] = (cy << 16) | static_cast<std::uint16_t>(p.cols[c]);
      lo_y = std::min(lo_y, cy);
      hi_y = std::max(hi_y, cy);
      if (c > 0 && keys[c] < keys[c - 1]) ordered = false;
    }
    if (ordered) return keys;
    auto insertion_sort = [](std::uint32_t* k0, std::uint32_t* k1) {
      for (std::uint32_t* c = k0 + 1; c < k1; ++c) {
        const std::uint32_t k = *c;
        std::uint32_t* at = c;
        for (; at > k0 && at[-1] > k; --at) *at = at[-1];
        *at = k;
      }
    };
    // Any other list than a patch's edge cells is sorted as a whole.
    if (n <= 16 || hi_y - lo_y >= n) {
      if (n <= 16)
        insertion_sort(keys, keys + n);
      else
        std::sort(keys, keys + n);
      return keys;
    }
    const std::size_t span = hi_y - lo_y + 1;
    std::fill(count, count + span + 1, 0);
    for (std::size_t c = 0; c < n; ++c) ++count[(keys[c] >> 16) - lo_y + 1];
    for (std::size_t v = 1; v <= span; ++v) count[v] += count[v - 1];
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint32_t k = keys[c];
      spare[count[(k >> 16) - lo_y]++] = k;
    }
    // count[v] now ends row lo_y + v.
    std::size_t begin = 0;
    for (std::size_t v = 0; v < span; ++v) {
      const auto end = static_cast<std::size_t>(count[v]);
      if (end - begin <= 32)
        insertion_sort(spare + begin, spare + end);
      else
        std::sort(spare + begin, spare + end);
      begin = end;
    }
    return spare;
  }

  Node box(std::size_t r) const { return Node{x0[r], x1[r], y[r], y[r], kMixed}; }

  // Smallest squared gap between the run [a, b] of row cy and runs
  // [from, to).
  std::int64_t min_gap2(std::size_t from, std::size_t to, int a, int b, int cy) const {
    // 32-bit lanes suffice: gaps are below 32768, their squares below 2^31 in sum.
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    for (std::size_t r = from; r < to; ++r) {
      std::int32_t gx = x0[r] - b - 1;
      const std::int32_t gx2 = a - x1[r] - 1;
      gx = gx > gx2 ? gx : gx2;
      gx = gx < 0 ? 0 : gx;
      std::int32_t gy = y[r] - cy;
      gy = (gy < 0 ? -gy : gy) - 1;
      gy = gy < 0 ? 0 : gy;
      const std::int32_t g = gx * gx + gy * gy;
      m = g < m ? g : m;
    }
    return m;
  }
};

// A run of another patch found near a search: its extent and its patch.
struct Candidate {
  std::int16_t x0, x1, y;
  std::int32_t label;
};

// The pieces a gather found, the first count items, with their squared
// gaps to the box gathered around. The lists stay allocated from one gather
// to the next.
struct CandidateList {
  std::vector<Candidate> items;
  std::vector<std::int32_t> gaps;
  std::size_t count = 0;

  void reserve(std::size_t n) {
    if (items.size() < n) {
      items.resize(std::max(n, 2 * items.size()));
      gaps.resize(items.size());
    }
  }
};

// The class's runs cut at bucket edges, in Z order of their buckets,
// indexed twice: by square buckets of 2^shift cells (an aligned square of
// buckets is a stretch of the Z order), searched ring by ring around a cell or gathered
// around a box, and by a tree of boxes over stretches of kLeafSize pieces
// for neighbours beyond the first rings. Tree level 0 holds the leaves, the
// last level the root; node k of a level covers nodes 2k and 2k + 1 below.
class EdgeIndex {
 public:
  // A tree search's stack of nodes still to visit, the searcher's own, so
  // that several threads can search one index at once.
  struct Entry {
    std::int32_t level, index;
    std::int64_t gap;
  };
  using Stack = std::vector<Entry>;

  explicit EdgeIndex(const ClassRuns& runs) {
    const std::size_t nruns = runs.y.size();
    if (nruns == 0) return;
    int min_x = 32767, min_y = 32767, max_x = 0, max_y = 0;
    for (std::size_t r = 0; r < nruns; ++r) {
      min_x = std::min<int>(min_x, runs.x0[r]);
      max_x = std::max<int>(max_x, runs.x1[r]);
      min_y = std::min<int>(min_y, runs.y[r]);
      max_y = std::max<int>(max_y, runs.y[r]);
    }
    // Buckets of about eight runs each over the runs' extent: smaller ones
    // make the gathers around a patch read more buckets of few pieces.
    const double extent = (max_x - min_x + 1.0) * (max_y - min_y + 1.0);
    const double wanted = 8.0 * extent / static_cast<double>(nruns);
    shift_ = 1;
    while (shift_ < 14 && double(1 << shift_) * double(1 << shift_) < 0.5 * wanted) ++shift_;

    bx0_ = min_x >> shift_;
    by0_ = min_y >> shift_;
    nbx_ = (max_x >> shift_) - bx0_ + 1;
    nby_ = (max_y >> shift_) - by0_ + 1;
    buckets_.assign(static_cast<std::size_t>(nbx_) * static_cast<std::size_t>(nby_), Bucket{});

    // Pieces: runs cut where they cross into the next bucket. A first pass
    // counts each bucket's pieces, the buckets are laid out in Z order (an
    // aligned square of them is a stretch of it), and a second pass puts
    // each piece into its bucket's stretch, in the runs' order.
    std::size_t npieces = 0;
    for_each_piece(runs, [&](std::size_t b, const Candidate&) {
      ++buckets_[b].end;
      ++npieces;
    });
    int side = 1;
    while (side < nbx_ || side < nby_) side *= 2;
    std::int32_t offset = 0;
    lay_out(0, 0, side, offset);
    entries_.resize(npieces);
    for_each_piece(runs, [&](std::size_t b, const Candidate& c) {
      Bucket& bucket = buckets_[b];
      if (bucket.end == bucket.begin)
        bucket.label = c.label;
      else if (bucket.label != c.label)
        bucket.label = kMixed;
      entries_[static_cast<std::size_t>(bucket.end++)] = c;
    });
    build_levels();
  }

  // Visits every run piece of another patch than self whose squared gap to
  // (x, y) is below best, or at most keep for a patch after self, calling
  // found(patch, gap2); found may lower best. Pieces may be visited twice.
  template <typename Found>
  void search(int x, int y, std::int32_t self, std::int64_t& best, std::int64_t keep, Stack& stack,
              Found&& found) const {
    if (entries_.empty()) return;
    const Node q = cell_box(x, y);
    const int bx = (x >> shift_) - bx0_;
    const int by = (y >> shift_) - by0_;
    const std::int64_t side = std::int64_t{1} << shift_;
    for (int t = 0;; ++t) {
      const std::int64_t limit = std::max(best - 1, keep);
      const std::int64_t ring_gap = t <= 1 ? 0 : (t - 1) * side;
      if (ring_gap * ring_gap > limit) return;
      if (bx - t < 0 && by - t < 0 && bx + t >= nbx_ && by + t >= nby_) return;
      if (t > kRingLimit) {
        tree_search(q, self, best, keep, stack, found);
        return;
      }
      const int r0 = std::max(by - t, 0), r1 = std::min(by + t, nby_ - 1);
      for (int r = r0; r <= r1; ++r) {
        if (r == by - t || r == by + t) {
          for (int c = std::max(bx - t, 0); c <= std::min(bx + t, nbx_ - 1); ++c)
            scan_bucket(r, c, q, self, best, keep, found);
        } else {
          if (bx - t >= 0) scan_bucket(r, bx - t, q, self, best, keep, found);
          if (t > 0 && bx + t < nbx_) scan_bucket(r, bx + t, q, self, best, keep, found);
        }
      }
    }
  }

  static Node cell_box(int x, int y) {
    return Node{static_cast<std::int16_t>(x), static_cast<std::int16_t>(x),
                static_cast<std::int16_t>(y), static_cast<std::int16_t>(y), kMixed};
  }

  // Buckets a box meets.
  int shift() const { return shift_; }

  std::size_t buckets_met(int x0, int y0, int x1, int y1) const {
    const std::int64_t w = (std::int64_t{x1} >> shift_) - (std::int64_t{x0} >> shift_) + 1;
    const std::int64_t h = (std::int64_t{y1} >> shift_) - (std::int64_t{y0} >> shift_) + 1;
    return static_cast<std::size_t>(w * h);
  }

  // Collects the pieces of other patches than self within the box
  // [x0, x1] x [y0, y1] whose squared gap to the box `near` is below best
  // (for patches from first to self only without later_only), or at most
  // keep for patches after self, unless there are more than
  // max_pieces of them (or the box meets more than max_buckets buckets):
  // then returns false with the list in any state.
  bool gather(int x0, int y0, int x1, int y1, const Node& near, std::int32_t self,
              std::int32_t first, std::int64_t best, std::int64_t keep, bool later_only,
              std::size_t max_pieces, std::size_t max_buckets, CandidateList& out) const {
    out.count = 0;
    if (entries_.empty()) return true;
    const int c0 = std::max((std::max(x0, 0) >> shift_) - bx0_, 0);
    const int r0 = std::max((std::max(y0, 0) >> shift_) - by0_, 0);
    const int c1 = std::min((std::min(x1, 32767) >> shift_) - bx0_, nbx_ - 1);
    const int r1 = std::min((std::min(y1, 32767) >> shift_) - by0_, nby_ - 1);
    if (c0 > c1 || r0 > r1) return true;
    if (static_cast<std::size_t>(c1 - c0 + 1) * static_cast<std::size_t>(r1 - r0 + 1) > max_buckets)
      return false;
    // Squared gaps of cells on a 32767 x 32767 grid stay below 2^31: the
    // tests run in 32 bits, best and keep cut to that range.
    constexpr std::int64_t kTop = std::numeric_limits<std::int32_t>::max();
    const auto best32 = static_cast<std::int32_t>(std::min(best, kTop));
    const auto keep32 = static_cast<std::int32_t>(std::min(keep, kTop));
    const std::int32_t nx0 = near.x0, nx1 = near.x1, ny0 = near.y0, ny1 = near.y1;
    // A piece counts when its gap is at most this, by whether its patch
    // comes after self.
    const std::int32_t after = std::max(best32 - 1, keep32), before = later_only ? -1 : best32 - 1;
    // Patches before first were not searched before self: below best.
    const std::int32_t unsearched = best32 - 1;
    if (!later_only) first = 0;
    // Without patches before first to tell apart, the test is the one of a
    // search over the whole class.
    auto scan_box = [&](auto apart) {
      std::size_t n = 0;
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const Bucket& b = bucket(r, c);
          if (b.label == self || b.begin == b.end) continue;
          out.reserve(n + static_cast<std::size_t>(b.end - b.begin));
          Candidate* const to = out.items.data();
          std::int32_t* const to_gap = out.gaps.data();
          for (std::int32_t i = b.begin; i < b.end; ++i) {
            const Candidate& e = entries_[static_cast<std::size_t>(i)];
            std::int32_t gx = std::max(e.x0 - nx1, nx0 - e.x1) - 1;
            gx = gx < 0 ? 0 : gx;
            std::int32_t gy = std::max(e.y - ny1, ny0 - e.y) - 1;
            gy = gy < 0 ? 0 : gy;
            const std::int32_t g = gx * gx + gy * gy;
            std::int32_t limit = e.label > self ? after : before;
            if constexpr (decltype(apart)::value)
              if (e.label < first) limit = unsearched;
            if (g > limit || e.label == self) continue;
            to[n] = e;
            to_gap[n] = g;
            ++n;
          }
          if (n > max_pieces) {
            out.count = n;
            return false;
          }
        }
      out.count = n;
      return true;
    };
    return first > 0 ? scan_box(std::true_type{}) : scan_box(std::false_type{});
  }

  // Visits, through the tree, every piece of another patch than self whose
  // squared gap to the box q is below best, or at most keep for a patch
  // after self.
  template <typename Found>
  void tree_search(const Node& q, std::int32_t self, std::int64_t& best, std::int64_t keep,
                   Stack& stack_, Found& found) const {
    if (levels_.empty()) return;
    stack_.clear();
    const int top = static_cast<int>(levels_.size()) - 1;
    stack_.push_back({top, 0, box_gap2(q, levels_[static_cast<std::size_t>(top)][0])});
    while (!stack_.empty()) {
      const Entry e = stack_.back();
      stack_.pop_back();
      if (e.gap >= best && e.gap > keep) continue;
      const Node& n = levels_[static_cast<std::size_t>(e.level)][static_cast<std::size_t>(e.index)];
      if (n.label == self) continue;
      if (e.level == 0) {
        const std::size_t from = static_cast<std::size_t>(e.index) * kLeafSize;
        scan(from, std::min(from + kLeafSize, entries_.size()), q, self, best, keep, found);
        continue;
      }
      const auto& below = levels_[static_cast<std::size_t>(e.level - 1)];
      const std::int32_t a = e.index * 2;
      const std::int32_t b = a + 1;
      const std::int64_t ga = box_gap2(q, below[static_cast<std::size_t>(a)]);
      if (static_cast<std::size_t>(b) < below.size()) {
        const std::int64_t gb = box_gap2(q, below[static_cast<std::size_t>(b)]);
        // The nearer child is searched first, so that best falls early.
        if (ga <= gb) {
          stack_.push_back({e.level - 1, b, gb});
          stack_.push_back({e.level - 1, a, ga});
        } else {
          stack_.push_back({e.level - 1, a, ga});
          stack_.push_back({e.level - 1, b, gb});
        }
      } else {
        stack_.push_back({e.level - 1, a, ga});
      }
    }
  }

  static Node entry_box(const Candidate& e) { return Node{e.x0, e.x1, e.y, e.y, e.label}; }

 private:
  // Pieces [begin, end) of the Z order, and the one patch they all belong to.
  struct Bucket {
    std::int32_t begin = 0, end = 0, label = kMixed;
  };
  static constexpr int kRingLimit = 4;

  const Bucket& bucket(int r, int c) const {
    return buckets_[static_cast<std::size_t>(r) * static_cast<std::size_t>(nbx_) +
                    static_cast<std::size_t>(c)];
  }

  template <typename Found>
  void scan_bucket(int r, int c, const Node& q, std::int32_t self, std::int64_t& best,
                   std::int64_t keep, Found& found) const {
    const Bucket& b = bucket(r, c);
    if (b.begin == b.end || b.label == self) return;
    const int x0 = (c + bx0_) << shift_, y0 = (r + by0_) << shift_;
    const int s1 = (1 << shift_) - 1;
    const Node box{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(x0 + s1),
                   static_cast<std::int16_t>(y0), static_cast<std::int16_t>(y0 + s1), kMixed};
    const std::int64_t g = box_gap2(q, box);
    if (g >= best && g > keep) return;
    scan(static_cast<std::size_t>(b.begin), static_cast<std::size_t>(b.end), q, self, best, keep,
         found);
  }

  template <typename Found>
  void scan(std::size_t from, std::size_t to, const Node& q, std::int32_t self, std::int64_t& best,
            std::int64_t keep, Found& found) const {
    for (std::size_t i = from; i < to; ++i) {
      const Candidate& e = entries_[i];
      if (e.label == self) continue;
      const std::int64_t g = box_gap2(entry_box(e), q);
      if (g < best || (e.label > self && g <= keep)) found(e.label, g);
    }
  }

  // Calls visit(bucket, piece) for every piece of the runs, patch after
  // patch.
  template <typename Visit>
  void for_each_piece(const ClassRuns& runs, Visit&& visit) const {
    const std::size_t npatches = runs.first.size() - 1;
    const int s = shift_;
    for (std::size_t p = 0; p < npatches; ++p)
      for (auto r = static_cast<std::size_t>(runs.first[p]);
           r < static_cast<std::size_t>(runs.first[p + 1]); ++r) {
        const std::size_t row =
            static_cast<std::size_t>((runs.y[r] >> s) - by0_) * static_cast<std::size_t>(nbx_);
        for (int a = runs.x0[r]; a <= runs.x1[r];) {
          const int b = std::min<int>(runs.x1[r], ((a >> s) + 1) * (1 << s) - 1);
          visit(row + static_cast<std::size_t>((a >> s) - bx0_),
                Candidate{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), runs.y[r],
                          static_cast<std::int32_t>(p)});
          a = b + 1;
        }
      }
  }

  // Gives the buckets of the square of side buckets at (c, r) their
  // stretches of the pieces from offset on, in Z order; a bucket's count of
  // pieces is in its end on entry, and begin = end on return (the second
  // pass fills the stretch).
  void lay_out(int c, int r, int side, std::int32_t& offset) {
    if (c >= nbx_ || r >= nby_) return;
    if (side == 1) {
      Bucket& b = buckets_[static_cast<std::size_t>(r) * static_cast<std::size_t>(nbx_) +
                           static_cast<std::size_t>(c)];
      const std::int32_t n = b.end;
      b.begin = b.end = offset;
      offset += n;
      return;
    }
    const int half = side / 2;
    lay_out(c, r, half, offset);
    lay_out(c + half, r, half, offset);
    lay_out(c, r + half, half, offset);
    lay_out(c + half, r + half, half, offset);
  }

  void build_levels() {
    const std::size_t n = entries_.size();
    std::vector<Node> leaves((n + kLeafSize - 1) / kLeafSize);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
      const std::size_t from = l * kLeafSize;
      const std::size_t to = std::min(from + kLeafSize, n);
      Node node = entry_box(entries_[from]);
      for (std::size_t i = from + 1; i < to; ++i) {
        const Candidate& e = entries_[i];
        node.x0 = std::min(node.x0, e.x0);
        node.x1 = std::max(node.x1, e.x1);
        node.y0 = std::min(node.y0, e.y);
        node.y1 = std::max(node.y1, e.y);
        if (e.label != node.label) node.label = kMixed;
      }
      leaves[l] = node;
    }
    levels_.push_back(std::move(leaves));
    while (levels_.back().size() > 1) {
      const std::vector<Node>& below = levels_.back();
      std::vector<Node> up((below.size() + 1) / 2);
      for (std::size_t k = 0; k < up.size(); ++k) {
        Node node = below[2 * k];
        if (2 * k + 1 < below.size()) {
          const Node& o = below[2 * k + 1];
          node.x0 = std::min(node.x0, o.x0);
          node.x1 = std::max(node.x1, o.x1);
          node.y0 = std::min(node.y0, o.y0);
          node.y1 = std::max(node.y1, o.y1);
          if (o.label != node.label) node.label = kMixed;
        }
        up[k] = node;
      }
      levels_.push_back(std::move(up));
    }
  }

  std::vector<Candidate> entries_;
  int shift_ = 1, bx0_ = 0, by0_ = 0, nbx_ = 0, nby_ = 0;
  std::vector<Bucket> buckets_;
  std::vector<std::vector<Node>> levels_;
};

// A patch gathers the pieces around it at once when there are at most this
// many (and its box meets at most kGatherBuckets plus its cell count of
// buckets); otherwise each of its runs gathers its own surroundings, or
// searches the tree when those span more than kRunBuckets buckets.
constexpr std::size_t kGatherPieces = 256;
constexpr std::size_t kGatherBuckets = 64;
constexpr std::size_t kRunBuckets = 64;

// The distance reported for a patch with no other patch nearer.
constexpr double kNoNeighbour = 99999999.0;

// What bounds the squared gaps of a search: cap, the first gap whose
// distance is not below kNoNeighbour; keep, the last gap within prox_dist
// (-1 without proximity); and the distances of the gaps up to a small keep,
// looked up.
struct GapLimits {
  std::int64_t cap = kFar;
  std::int64_t keep = -1;
  std::vector<float> metres;

  explicit GapLimits(const NnSettings& settings) {
    // Distances are monotone in the squared gap only for a positive cell size.
    const bool monotone = settings.cellsize > 0.0f;
    cap = monotone ? first_gap_at_least(settings.cellsize, kNoNeighbour) : kFar;
    if (settings.prox_on)
      keep = monotone ? last_gap_within(settings.cellsize, settings.prox_dist) : kMaxGap;
    if (keep >= 0 && keep < (1 << 16)) {
      metres.resize(static_cast<std::size_t>(keep) + 1);
      for (std::size_t m = 0; m < metres.size(); ++m)
        metres[m] = gap_metres(static_cast<std::int64_t>(m), settings.cellsize);
    }
  }

  float distance(std::int64_t m, float cellsize) const {
    return static_cast<std::size_t>(m) < metres.size() ? metres[static_cast<std::size_t>(m)]
                                                       : gap_metres(m, cellsize);
  }
};

// What the searches of one class's patches share, read only once built:
// the patches, the limits of their gaps, their runs and the index of them.
struct ClassIndex {
  std::span<const NnPatch> patches;
  const GapLimits& limits;
  const ClassRuns runs;
  const EdgeIndex index;
  bool ordered = true;

  ClassIndex(std::span<const NnPatch> ps, const GapLimits& gap_limits)
      : patches(ps), limits(gap_limits), runs(ps), index(runs) {
    // Patches numbered in scan order of their first cell have non-decreasing
    // top rows: every patch after i then lies at or below i's top row, and
    // the proximity part of i's search need not look above it.
    for (std::size_t i = 1; i < ps.size(); ++i)
      if (runs.top[i] < runs.top[i - 1]) ordered = false;
  }
};

// The search over a range of one class's patches, taken patch by patch in
// order: nearest_gap(i) gathers patch i's smallest gap and its gaps to later
// patches within keep, take_pairs(i) then passes those on. A range from
// patch first on looks at the patches before first as at any other patch
// nearer than the best gap so far: their searches are another range's.
class PatchSearch {
 public:
  explicit PatchSearch(const ClassIndex& shared)
      : patches_(shared.patches),
        limits_(shared.limits),
        runs_(shared.runs),
        index_(shared.index),
        ordered_(shared.ordered),
        bound_(shared.patches.size(), shared.limits.cap),
        pair_gap_(shared.patches.size(), kFar) {}

  // Starts the range of patches from first on: no patch searched yet.
  void start_range(std::int32_t first) {
    if (used_) std::fill(bound_.begin(), bound_.end(), limits_.cap);
    used_ = true;
    first_ = first;
  }

  // The smallest squared gap between patch i and another patch, or at least
  // cap when none is nearer; records the smallest gap to each later patch
  // within keep for add_proximity.
  std::int64_t nearest_gap(std::int32_t i) {
    const ClassRuns& runs = runs_;
    const std::int64_t cap = limits_.cap;
    const std::int64_t keep = limits_.keep;
    const auto from = static_cast<std::size_t>(runs.first[static_cast<std::size_t>(i)]);
    const auto to = static_cast<std::size_t>(runs.first[static_cast<std::size_t>(i) + 1]);
    // Upper bounds of each patch's nearest squared gap are lowered by the
    // searches of the other patches (gaps are symmetric).
    std::int64_t best = bound_[static_cast<std::size_t>(i)];
    auto found = [&](std::int32_t j, std::int64_t g) {
      if (g < best) best = g;
      std::int64_t& bj = bound_[static_cast<std::size_t>(j)];
      if (g < bj) bj = g;
      // Each pair's proximity is taken by the earlier of the two patches.
      if (j > i && g <= keep) {
        std::int64_t& pg = pair_gap_[static_cast<std::size_t>(j)];
        if (pg == kFar) touched_.push_back(j);
        if (g < pg) pg = g;
      }
    };
    if (from == to) return best;
    Node box = runs.box(from);
    for (std::size_t r = from + 1; r < to; ++r) {
      box.x0 = std::min(box.x0, runs.x0[r]);
      box.x1 = std::max(box.x1, runs.x1[r]);
    }
    box.y1 = runs.y[to - 1];
    // Without a bound from an earlier patch, no earlier patch lies within
    // keep (its search would have set one): the later patches within keep
    // are gathered first, and once one is found nothing else can be nearer.
    if (best >= cap && keep >= 0 && keep < cap) {
      gather_near(i, from, to, box, keep, true, best, found);
      if (later_only(best)) return best;
    }
    // Without a bound, one cell's search gives one.
    if (best >= cap) index_.search(runs.x0[from], runs.y[from], i, best, keep, stack_, found);
    if (std::max(best - 1, keep) >= 0)
      gather_near(i, from, to, box, std::max(best - 1, keep), later_only(best), best, found);
    return best;
  }

  // Gathers the pieces within limit of patch i's box (runs [from, to)), of
  // later patches only with later, and passes those nearer than best, or
  // within keep for later patches, to found with their gaps to the patch.
  template <typename Found>
  void gather_near(std::int32_t i, std::size_t from, std::size_t to, const Node& box,
                   std::int64_t limit, bool later, std::int64_t& best, Found& found) {
    const ClassRuns& runs = runs_;
    const std::int64_t keep = limits_.keep;
    const int reach = isqrt(limit) + 1;
    if (!index_.gather(box.x0 - reach, first_row(i, box.y0, best, reach, later), box.x1 + reach,
                       box.y1 + reach, box, i, first_, best, keep, later, kGatherPieces,
                       kGatherBuckets + patches_[static_cast<std::size_t>(i)].cols.size(), near_)) {
      search_tiles(i, from, to, best, found);
      return;
    }
    const bool rows_indexed = runs.row_base[static_cast<std::size_t>(i)] >= 0;
    const bool one_run = to - from == 1;
    for (std::size_t k = 0; k < near_.count; ++k) {
      const Candidate& c = near_.items[k];
      // What this piece must come within to count: below best, or for a
      // later patch below the gap already found to it within keep (its
      // bound is at most that gap).
      const std::int64_t lim =
          c.label > i
              ? std::max(best - 1, std::min(keep, pair_gap_[static_cast<std::size_t>(c.label)] - 1))
              : best - 1;
      // The gap to the patch's box is never above that to its runs, and
      // for a patch of one run it is that gap.
      const std::int64_t box_gap = near_.gaps[k];
      if (box_gap > lim) continue;
      const std::int64_t g =
          one_run        ? box_gap
          : rows_indexed ? runs.min_gap2_within(static_cast<std::size_t>(i), c.x0, c.x1, c.y, lim)
                         : runs.min_gap2(from, to, c.x0, c.x1, c.y);
      if (g < best || (c.label > i && g <= keep)) found(c.label, g);
    }
  }

  // The search of a patch too large to gather around at once, runs [from,
  // to): its runs cut at the edges of squares of 2 x 2 buckets and grouped
  // by square, each group gathering around its own box (or, when that box's
  // surroundings span too many buckets, each piece searching the tree).
  // Larger squares would gather fewer times but compare more pieces.
  template <typename Found>
  void search_tiles(std::int32_t i, std::size_t from, std::size_t to, std::int64_t& best,
                    Found& found) {
    const ClassRuns& runs = runs_;
    const std::int64_t keep = limits_.keep;
    const int s = index_.shift() + 1;
    for (std::size_t r = from; r < to;) {
      // The pieces of the runs in one band of square rows, by square column
      // (kept in label).
      const int band = runs.y[r] >> s;
      tile_.clear();
      for (; r < to && (runs.y[r] >> s) == band; ++r)
        for (int a = runs.x0[r]; a <= runs.x1[r];) {
          const int b = std::min<int>(runs.x1[r], ((a >> s) + 1) * (1 << s) - 1);
          tile_.push_back(
              {static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), runs.y[r], a >> s});
          a = b + 1;
        }
      sort_tile();
      for (std::size_t g0 = 0; g0 < tile_.size();) {
        std::size_t g1 = g0 + 1;
        Node q = EdgeIndex::entry_box(tile_[g0]);
        for (; g1 < tile_.size() && tile_[g1].label == tile_[g0].label; ++g1) {
          q.x0 = std::min(q.x0, tile_[g1].x0);
          q.x1 = std::max(q.x1, tile_[g1].x1);
          q.y0 = std::min(q.y0, tile_[g1].y);
          q.y1 = std::max(q.y1, tile_[g1].y);
        }
        const std::int64_t lim = std::max(best - 1, keep);
        if (lim < 0) return;
        const int rr = isqrt(lim) + 1;
        const int x0 = std::max(q.x0 - rr, 0), x1 = std::min(q.x1 + rr, 32767);
        const bool later = later_only(best);
        const int y0 = std::max(first_row(i, q.y0, best, rr, later), 0);
        const int y1 = std::min(q.y1 + rr, 32767);
        if (index_.buckets_met(x0, y0, x1, y1) <=
                kRunBuckets + static_cast<std::size_t>(q.x1 - q.x0) &&
            index_.gather(x0, y0, x1, y1, q, i, first_, best, keep, later,
                          std::numeric_limits<std::size_t>::max(),
                          std::numeric_limits<std::size_t>::max(), near_)) {
          for (std::size_t k = 0; k < near_.count; ++k) {
            const Candidate& c = near_.items[k];
            const std::int64_t within =
                c.label > i
                    ? std::max(best - 1,
                               std::min(keep, pair_gap_[static_cast<std::size_t>(c.label)] - 1))
                    : best - 1;
            // The gap to the group's box is never above that to its pieces.
            std::int64_t g = near_.gaps[k];
            if (g > within) continue;
            if (g1 - g0 > 1) {
              g = kFar;
              for (std::size_t t = g0; t < g1; ++t)
                g = std::min(g, box_gap2(EdgeIndex::entry_box(tile_[t]), EdgeIndex::entry_box(c)));
            }
            if (g < best || (c.label > i && g <= keep)) found(c.label, g);
          }
        } else {
          for (std::size_t t = g0; t < g1; ++t) {
            const Candidate& piece = tile_[t];
            index_.tree_search(Node{piece.x0, piece.x1, piece.y, piece.y, kMixed}, i, best, keep,
                               stack_, found);
          }
        }
        g0 = g1;
      }
    }
  }

  // Passes the pairs of patch i with later patches that nearest_gap(i)
  // found within prox_dist to put(j, distance), in ascending j, and forgets
  // them. Added to both patches' prox in the order of the literal all-pairs
  // loop (i ascending, then j), prox[i] has by then received its pairs with
  // earlier patches and takes these next, and prox[j] receives its pairs in
  // ascending order of the earlier patch.
  template <typename Put>
  void take_pairs(const NnSettings& settings, Put&& put) {
    std::sort(touched_.begin(), touched_.end());
    for (std::int32_t j : touched_) {
      const auto sj = static_cast<std::size_t>(j);
      const float d = limits_.distance(pair_gap_[sj], settings.cellsize);
      if (d <= settings.prox_dist) put(j, d);
      pair_gap_[sj] = kFar;
    }
    touched_.clear();
  }

 private:
  // Puts tile_'s pieces in order of square column: by counting when the
  // columns they span are not many more than they are.
  void sort_tile() {
    if (tile_.size() < 2) return;
    std::int32_t lo = tile_[0].label, hi = lo;
    for (const Candidate& t : tile_) {
      lo = std::min(lo, t.label);
      hi = std::max(hi, t.label);
    }
    const auto span = static_cast<std::size_t>(hi - lo) + 1;
    if (tile_.size() <= 16 || span > 4 * tile_.size()) {
      std::sort(tile_.begin(), tile_.end(),
                [](const Candidate& u, const Candidate& v) { return u.label < v.label; });
      return;
    }
    tile_count_.assign(span + 1, 0);
    for (const Candidate& t : tile_) ++tile_count_[static_cast<std::size_t>(t.label - lo) + 1];
    for (std::size_t v = 1; v <= span; ++v) tile_count_[v] += tile_count_[v - 1];
    tile_sorted_.resize(tile_.size());
    for (const Candidate& t : tile_)
      tile_sorted_[static_cast<std::size_t>(tile_count_[static_cast<std::size_t>(t.label - lo)]++)] =
          t;
    tile_.swap(tile_sorted_);
  }

  // Whether a search of patch i with its smallest gap so far at best need
  // only look at later patches. The searches of the earlier patches found
  // every pair within keep and lowered i's bound to their gaps: an earlier
  // patch nearer than best would be within keep when best - 1 <= keep, and
  // best would already be at most its gap.
  bool later_only(std::int64_t best) const { return best - 1 <= limits_.keep; }

  // The first row a search of patch i from a box starting at row y0 must
  // take in (with later, only for patches after i).
  // Earlier patches count only below best (and within the reach of the
  // gather); with later, only those before first.
  int first_row(std::int32_t i, int y0, std::int64_t best, int reach, bool later) const {
    if (!ordered_) return y0 - reach;
    const int later_from = std::max<int>(y0 - reach, runs_.top[static_cast<std::size_t>(i)]);
    if (later && first_ == 0) return later_from;
    const int nn_reach = best >= 1 ? std::min(isqrt(best - 1) + 1, reach) : 0;
    return std::min(later_from, y0 - nn_reach);
  }

  std::span<const NnPatch> patches_;
  const GapLimits& limits_;
  const ClassRuns& runs_;
  const EdgeIndex& index_;
  const bool ordered_;
  std::int32_t first_ = 0;
  bool used_ = false;
  std::vector<std::int64_t> bound_;
  // Per searched patch: the smallest gap to each later patch within keep,
  // and the patches that have one.
  std::vector<std::int64_t> pair_gap_;
  std::vector<std::int32_t> touched_;
  CandidateList near_;
  std::vector<Candidate> tile_;
  std::vector<Candidate> tile_sorted_;
  std::vector<std::int32_t> tile_count_;
  EdgeIndex::Stack stack_;
};

// A pair of a range's patches held until the ranges before it have added
// theirs: patch i, a later patch j and their distance.
struct HeldPair {
  std::int32_t i, j;
  float d;
};

// Pairs a range holds at most before it waits for its turn to add them.
constexpr std::size_t kHeldPairs = std::size_t{1} << 20;

}  // namespace

struct NnRangeSearch::Shared {
  std::vector<NnPatch> patches;
  NnSettings settings;
  GapLimits limits;
  ClassIndex index;
  double* near_neigh_dist;
  float* prox;
  std::vector<std::int32_t> starts;  // where each range starts; one more entry, the patch count
  int ranges = 0;
  std::atomic<int> next{0};     // ranges taken
  std::atomic<int> applied{0};  // ranges whose pairs are all added, in order
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<HeldPair>> held;  // per range finished out of turn
  std::vector<char> finished;
  bool failed = false;

  Shared(std::span<const NnPatch> ps, const NnSettings& s, double* nnd, float* px)
      : patches(ps.begin(), ps.end()),
        settings(s),
        limits(s),
        index(patches, limits),
        near_neigh_dist(nnd),
        prox(px) {}

  void add(std::int32_t i, std::int32_t j, float d) {
    prox[i] = static_cast<float>(prox[i] + proximity_term(patches[static_cast<std::size_t>(j)].area, d));
    prox[j] = static_cast<float>(prox[j] + proximity_term(patches[static_cast<std::size_t>(i)].area, d));
  }
  void add(const std::vector<HeldPair>& pairs) {
    for (const HeldPair& h : pairs) add(h.i, h.j, h.d);
  }

  // Range k's patches; its pairs added at once when the ranges before it are
  // done, held in held until then.
  void search_range(PatchSearch& search, int k, std::vector<HeldPair>& held) {
    const std::int32_t from = starts[static_cast<std::size_t>(k)];
    const std::int32_t to = starts[static_cast<std::size_t>(k) + 1];
    search.start_range(from);
    bool in_turn = !settings.prox_on || applied.load(std::memory_order_acquire) == k;
    for (std::int32_t i = from; i < to; ++i) {
      const std::int64_t best = search.nearest_gap(i);
      double& nnd = near_neigh_dist[i];
      nnd = kNoNeighbour;
      if (best < limits.cap) {
        const double d = gap_metres(best, settings.cellsize);
        if (d < kNoNeighbour) nnd = d;
      }
      if (!settings.prox_on) continue;
      if (!in_turn && applied.load(std::memory_order_acquire) == k) {
        add(held);
        held = {};
        in_turn = true;
      }
      if (in_turn) {
        search.take_pairs(settings, [&](std::int32_t j, float d) { add(i, j, d); });
        continue;
      }
      search.take_pairs(settings, [&](std::int32_t j, float d) { held.push_back({i, j, d}); });
      if (held.size() > kHeldPairs) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return applied.load() == k; });
        lock.unlock();
        add(held);
        held = {};
        in_turn = true;
      }
    }
  }

  // Range k done: its held pairs, and those of the ranges after it waiting
  // for it, are added in order.
  void finish_range(int k, std::vector<HeldPair>&& pairs, bool ok) {
    std::lock_guard<std::mutex> lock(m);
    if (!ok) failed = true;
    held[static_cast<std::size_t>(k)] = std::move(pairs);
    finished[static_cast<std::size_t>(k)] = 1;
    int a = applied.load();
    while (a < ranges && finished[static_cast<std::size_t>(a)] != 0) {
      add(held[static_cast<std::size_t>(a)]);
      held[static_cast<std::size_t>(a)] = {};
      ++a;
      applied.store(a, std::memory_order_release);
    }
    cv.notify_all();
  }
};

NnRangeSearch::NnRangeSearch(std::span<const NnPatch> patches, const NnSettings& settings,
                             int ranges, double* near_neigh_dist, float* prox)
    : s_(std::make_unique<Shared>(patches, settings, near_neigh_dist, prox)) {
  Shared& s = *s_;
  const std::size_t n = patches.size();
  if (settings.prox_on) std::fill(prox, prox + n, 0.0f);
  // Ranges of about equal edge cells, none empty.
  std::int64_t total = 0;
  for (const NnPatch& p : patches) total += static_cast<std::int64_t>(p.cols.size());
  ranges = std::clamp<int>(ranges, 1, static_cast<int>(std::max<std::size_t>(n, 1)));
  s.starts.push_back(0);
  std::int64_t done = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    done += static_cast<std::int64_t>(patches[i].cols.size());
    const auto next = static_cast<std::int64_t>(s.starts.size());
    if (next < ranges && done * ranges >= total * next)
      s.starts.push_back(static_cast<std::int32_t>(i + 1));
  }
  s.starts.push_back(static_cast<std::int32_t>(n));
  s.ranges = static_cast<int>(s.starts.size()) - 1;
  s.held.resize(static_cast<std::size_t>(s.ranges));
  s.finished.assign(static_cast<std::size_t>(s.ranges), 0);
}

NnRangeSearch::~NnRangeSearch() = default;

bool NnRangeSearch::all_taken() const { return s_->next.load() >= s_->ranges; }

void NnRangeSearch::work() noexcept {
  Shared& s = *s_;
  if (all_taken()) return;
  std::optional<PatchSearch> search;
  for (;;) {
    const int k = s.next.fetch_add(1);
    if (k >= s.ranges) return;
    std::vector<HeldPair> held;
    bool ok = true;
    try {
      if (!search) search.emplace(s.index);
      s.search_range(*search, k, held);
    } catch (const std::bad_alloc&) {
      ok = false;
      held = {};
    }
    s.finish_range(k, std::move(held), ok);
  }
}

void NnRangeSearch::wait() {
  Shared& s = *s_;
  std::unique_lock<std::mutex> lock(s.m);
  s.cv.wait(lock, [&] { return s.applied.load() == s.ranges; });
  if (s.failed) throw std::bad_alloc{};
}

void NnHelpers::offer(std::shared_ptr<NnRangeSearch> search) {
  {
    std::lock_guard<std::mutex> lock(m_);
    offered_.push_back(std::move(search));
  }
  offered_cv_.notify_all();
}

std::shared_ptr<NnRangeSearch> NnHelpers::wait_wanted(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(m_);
  std::shared_ptr<NnRangeSearch> found;
  offered_cv_.wait(lock, [&] {
    for (const auto& o : offered_)
      if (!o->all_taken()) {
        found = o;
        return true;
      }
    return done();
  });
  return found;
}

void NnHelpers::wake() {
  // Taken and let go, so that a thread between its check and its wait
  // misses no wake.
  { std::lock_guard<std::mutex> lock(m_); }
  offered_cv_.notify_all();
}

void NnHelpers::withdraw(const NnRangeSearch* search) {
  std::lock_guard<std::mutex> lock(m_);
  std::erase_if(offered_, [&](const auto& o) { return o.get() == search; });
}

std::shared_ptr<NnRangeSearch> NnHelpers::wanted() {
  std::lock_guard<std::mutex> lock(m_);
  for (const auto& o : offered_)
    if (!o->all_taken()) return o;
  return nullptr;
}

void nn_search(std::span<const NnPatch> patches, const NnSettings& settings,
               double* near_neigh_dist, float* prox) {
  if (patches.size() < 2) return;
  NnRangeSearch search(patches, settings, 1, near_neigh_dist, prox);
  search.work();
  search.wait();
}

namespace {

std::vector<NnPatch> class_patches(const ClassRun& run) {
  const ClassEdges& e = run.class_edges;
  const std::int32_t n = run.numbering.npatch;
  std::vector<NnPatch> patches(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t p = 0; p < n; ++p)
    patches[static_cast<std::size_t>(p)] = {e.edge_cols(p), e.edge_rows(p),
                                            run.values.area[static_cast<std::size_t>(p)]};
  return patches;
}

void release_records(ClassEdges& e) {
  // The records are the class's; the next class fills them anew.
  e.patch_bounds.clear();
  e.edge_x.clear();
  e.edge_y.clear();
}

}  // namespace

void nearest_neighbours(ClassRun& run) {
  if (run.numbering.npatch >= 2) {
    const std::vector<NnPatch> patches = class_patches(run);
    const NnSettings settings{run.params.cellsize, run.params.prox_on, run.params.prox_dist};
    nn_search(patches, settings, run.values.near_neigh_dist.data(),
              run.params.prox_on ? run.values.prox.data() : nullptr);
  }
  release_records(run.class_edges);
}

void nearest_neighbours(ClassRun& run, int ranges, NnHelpers& helpers) {
  if (run.numbering.npatch >= 2) {
    const std::vector<NnPatch> patches = class_patches(run);
    const NnSettings settings{run.params.cellsize, run.params.prox_on, run.params.prox_dist};
    auto search = std::make_shared<NnRangeSearch>(
        patches, settings, ranges, run.values.near_neigh_dist.data(),
        run.params.prox_on ? run.values.prox.data() : nullptr);
    helpers.offer(search);
    struct Withdraw {
      NnHelpers& helpers;
      const NnRangeSearch* search;
      ~Withdraw() { helpers.withdraw(search); }
    } withdraw{helpers, search.get()};
    search->work();
    search->wait();
  }
  release_records(run.class_edges);
}

}  // namespace zelmora
