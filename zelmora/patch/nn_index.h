// The index of one class's edge cells for the nearest-neighbour search: the
// cells as runs along rows, and those runs bucketed and treed for searches
// around a cell, a box or a run. Built once per class, then read only by
// any number of searches at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "zelmora/patch/nn_patch.h"

namespace zelmora::nn {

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
std::int64_t first_gap_at_least(float cellsize, double limit);

// The largest squared gap whose distance is within limit (-1 if none).
std::int64_t last_gap_within(float cellsize, float limit);

// Integer square root: the largest r with r * r <= v (v >= 0).
inline int isqrt(std::int64_t v) {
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

  explicit ClassRuns(std::span<const NnPatch> patches);

  // Adds the runs of a patch whose box is not much larger than its cells
  // (as every patch but the rare ring or line across the grid): its cells
  // marked in a bit per cell of its box, row by row, and each row's runs
  // read off the marks, which are left clear. Returns false, having added
  // nothing, for a box of more than 2n + 64 words.
  bool add_marked(const NnPatch& p, std::vector<std::uint64_t>& marks);

  // Adds the runs of a patch whose list holds long stretches of cells side
  // by side along a row (a fill following a snake or a straight edge), found
  // in the list's order and then sorted: far fewer than its cells. Returns
  // false, having added nothing, when the stretches are short.
  static constexpr std::size_t kStretchCells = 64;
  bool add_stretches(const NnPatch& p, std::uint64_t* stretches);

  // Lists where the rows of runs [from, to) (one patch's) start.
  std::int32_t index_rows(std::size_t from, std::size_t to);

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
                                         std::uint32_t* spare, std::int32_t* count);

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

  explicit EdgeIndex(const ClassRuns& runs);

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
  void lay_out(int c, int r, int side, std::int32_t& offset);

  void build_levels();

  std::vector<Candidate> entries_;
  int shift_ = 1, bx0_ = 0, by0_ = 0, nbx_ = 0, nby_ = 0;
  std::vector<Bucket> buckets_;
  std::vector<std::vector<Node>> levels_;
};

}  // namespace zelmora::nn
