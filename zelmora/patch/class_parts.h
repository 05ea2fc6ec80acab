// A class's patches measured in parts on threads the class loop leaves
// spare: each part takes a run of the class's patches in scan order, and the
// parts' results are joined in that order, so that every output is the one
// a single walk over the class gives.
#pragma once

#include <atomic>
#include <cstdint>

#include "zelmora/patch/class_stage.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// Threads the class loop does not use, which a class may borrow for its
// parts and gives back when done.
struct SpareThreads {
  // The run's threads the spare ones are lent from; one thread without.
  const Executor* executor = nullptr;
  std::atomic<int> count{0};
  // The fewest cells a part is worth starting a thread for.
  std::int64_t part_cells = 1 << 16;
  std::atomic<int> classes_parted{0};  // classes measured in parts so far
  // Takes up to want threads; returns how many it took.
  int take(int want);
  void give(int n) { count.fetch_add(n); }
};

// How many threads beside its own class position j is worth measuring in
// parts on: none for a class better done in one walk.
int parts_wanted(const PrescanLists& a, std::int32_t j, std::int64_t part_cells);

// Finds, numbers and measures the patches of class k (position j) in parts
// when spare threads and the class's size make it worth it: the part of
// scan_class after its set-up. Returns false, having done nothing, when the
// class is better done in one walk.
bool measure_class_in_parts(ClassRun& run, int k, std::int32_t j, SpareThreads& spare);

}  // namespace zelmora
