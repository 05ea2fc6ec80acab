#include "zelmora/patch/nearest_neighbours.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "zelmora/patch/nn_search.h"

namespace zelmora {

using nn::ClassIndex;
using nn::GapLimits;
using nn::kNoNeighbour;
using nn::PatchSearch;

namespace {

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
    prox[i] =
        static_cast<float>(prox[i] + proximity_term(patches[static_cast<std::size_t>(j)].area, d));
    prox[j] =
        static_cast<float>(prox[j] + proximity_term(patches[static_cast<std::size_t>(i)].area, d));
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

bool IndexBudget::try_take(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(m_);
  if (!fits(bytes)) return false;
  in_flight_ += bytes;
  return true;
}

void IndexBudget::take_now(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(m_);
  in_flight_ += bytes;
}

void IndexBudget::take(std::size_t bytes, NnHelpers& helpers) {
  while (!try_take(bytes)) {
    // A search with ranges left is helped; without one, the wait ends as
    // the bytes would fit (checked at every offer and give_back).
    const auto search = helpers.wait_wanted([&] {
      std::lock_guard<std::mutex> lock(m_);
      return fits(bytes);
    });
    if (search) search->work();
  }
}

void IndexBudget::give_back(std::size_t bytes, NnHelpers& helpers) {
  {
    std::lock_guard<std::mutex> lock(m_);
    in_flight_ -= std::min(bytes, in_flight_);
  }
  helpers.wake();
}

std::size_t IndexBudget::in_flight() {
  std::lock_guard<std::mutex> lock(m_);
  return in_flight_;
}

std::size_t index_bytes(std::size_t edge_cells, std::size_t patches) {
  // Per edge cell: a run's room (6 bytes), a piece (12) with its share of
  // the tree and the buckets (4); per patch: its cells' spans twice, its
  // run bounds and the bounds of each of a few searching threads.
  return 22 * edge_cells + 160 * patches;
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
