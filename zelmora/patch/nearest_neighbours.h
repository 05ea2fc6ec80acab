// Nearest-neighbour distances and proximity of the current class's patches.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/nn_patch.h"

namespace zelmora {

// Fills near_neigh_dist (and prox with prox_on) for the current class's
// npatch patches from their edge-cell records, then releases the records.
void nearest_neighbours(ClassRun& run);

class NnHelpers;

// The same in about `ranges` ranges of the class's patches, offered to the
// threads that help through helpers while this thread works on them too.
void nearest_neighbours(ClassRun& run, int ranges, NnHelpers& helpers);

// For N >= 2 patches sets every near_neigh_dist[p] to the smallest distance
// between an edge cell of p and one of another patch (99999999.0 if none is
// nearer), and with prox_on every prox[p] to the sum, over the other patches
// within prox_dist in ascending order, of proximity_term. Exactly the result
// of comparing every pair of edge cells, found through a spatial index so
// that the cost follows the number of edge cells, not their product.
void nn_search(std::span<const NnPatch> patches, const NnSettings& settings,
               double* near_neigh_dist, float* prox);

// nn_search prepared for its N >= 2 patches to be taken in ranges of about
// equal edge cells by any number of threads at once: each range finds its
// patches' nearest distances on its own (the searches of the patches before
// it are another range's), and the proximity sums are added in patch order
// exactly as nn_search adds them, each range's pairs as soon as the ranges
// before it are done. The patches' cells and the outputs must outlive it.
class NnRangeSearch {
 public:
  NnRangeSearch(std::span<const NnPatch> patches, const NnSettings& settings, int ranges,
                double* near_neigh_dist, float* prox);
  ~NnRangeSearch();
  NnRangeSearch(const NnRangeSearch&) = delete;
  NnRangeSearch& operator=(const NnRangeSearch&) = delete;

  // Searches the ranges no thread has taken until none is left; any thread
  // may call it, at any time.
  void work() noexcept;
  bool all_taken() const;
  // Waits until every range is done; throws std::bad_alloc when one found
  // no memory.
  void wait();

 private:
  struct Shared;
  std::unique_ptr<Shared> s_;
};

// The searches a class loop's threads may help with, between their own
// jobs.
class NnHelpers {
 public:
  void offer(std::shared_ptr<NnRangeSearch> search);
  void withdraw(const NnRangeSearch* search);
  // A search with ranges left to take, or none.
  std::shared_ptr<NnRangeSearch> wanted();
  // Waits for a search with ranges left to take, or none once done() holds;
  // done() is checked at every offer and every wake().
  std::shared_ptr<NnRangeSearch> wait_wanted(const std::function<bool()>& done);
  void wake();

 private:
  std::mutex m_;
  std::condition_variable offered_cv_;
  std::vector<std::shared_ptr<NnRangeSearch>> offered_;
};

// The memory the class loop's neighbour searches hold at once: a class's
// index waits, its worker helping the searches in ranges meanwhile, until
// its bytes fit beside those of the indexes in flight within the limit. An
// index alone is never held back, however large, so that a class waits for
// no more than the searches that run.
class IndexBudget {
 public:
  explicit IndexBudget(std::size_t limit) : limit_(limit) {}
  IndexBudget(const IndexBudget&) = delete;
  IndexBudget& operator=(const IndexBudget&) = delete;

  // Takes bytes now when they fit (or none are in flight); false otherwise.
  bool try_take(std::size_t bytes);
  // Takes bytes at once, whether they fit or not.
  void take_now(std::size_t bytes);
  // Takes bytes, helping the searches helpers offers until they fit.
  void take(std::size_t bytes, NnHelpers& helpers);
  // Gives back bytes taken, and wakes the threads waiting in take.
  void give_back(std::size_t bytes, NnHelpers& helpers);
  std::size_t in_flight();

 private:
  bool fits(std::size_t bytes) const { return in_flight_ == 0 || in_flight_ + bytes <= limit_; }
  std::mutex m_;
  const std::size_t limit_;
  std::size_t in_flight_ = 0;
};

// About the most bytes the search of a class's patches holds beside their
// edge cells: its runs, their pieces in buckets and tree, and the lists it
// keeps per patch (those of each thread searching it among them).
std::size_t index_bytes(std::size_t edge_cells, std::size_t patches);

}  // namespace zelmora
