#include "zelmora/patch/nn_search.h"

namespace zelmora::nn {

GapLimits::GapLimits(const NnSettings& settings) {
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

ClassIndex::ClassIndex(std::span<const NnPatch> ps, const GapLimits& gap_limits)
    : patches(ps), limits(gap_limits), runs(ps), index(runs) {
  // Patches numbered in scan order of their first cell have non-decreasing
  // top rows: every patch after i then lies at or below i's top row, and
  // the proximity part of i's search need not look above it.
  for (std::size_t i = 1; i < ps.size(); ++i)
    if (runs.top[i] < runs.top[i - 1]) ordered = false;
}

std::int64_t PatchSearch::nearest_gap(std::int32_t i) {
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

void PatchSearch::sort_tile() {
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

}  // namespace zelmora::nn
