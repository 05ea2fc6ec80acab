// The search of one class's patches for their nearest neighbours and the
// pairs within the proximity distance, patch by patch over a class index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "zelmora/patch/nn_index.h"
#include "zelmora/patch/nn_patch.h"

namespace zelmora::nn {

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

  explicit GapLimits(const NnSettings& settings);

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

  ClassIndex(std::span<const NnPatch> ps, const GapLimits& gap_limits);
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
  std::int64_t nearest_gap(std::int32_t i);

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
  void sort_tile();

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

}  // namespace zelmora::nn
