// Patch finding: the fill of one patch, the pre-scan that counts classes and
// patches and sizes the working arrays, and the allocation of those arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmora/grid/grid.h"
#include "zelmora/params/run_params.h"
#include "zelmora/patch/class_stage.h"
#include "zelmora/patch/walk_fill.h"
#include "zelmora/support/class_tables.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// Collects the region of `code` at (col, row) of the grid into
// stackx/stacky, with the run's neighbourhood: the cells that hold code and
// are unmarked, every one marked MARK_VISITED. The lists grow as needed; a
// region larger than max_patch_size ends the run.
std::int32_t find_patch(ClassRun& run, int col, int row, int code);

// The same fill on image itself, for the background check: every cell of the
// region overwritten with VISITED, its cells in scratch's stackx/stacky.
std::int32_t find_background(std::vector<Cell>& image, const RunParams& p, ClassScratch& scratch,
                             std::int32_t max_patch_size, int col, int row, int code);

// Gives back patch lists far larger than a class's largest patch needs.
void fit_patch_lists(ClassRun& run, std::int32_t largest);

// Growing lists of patchsize: 8192 entries at first, doubled when full.
struct GrowingLists {
  std::vector<std::int16_t> x;
  std::vector<std::int16_t> y;
  std::vector<std::uint8_t> check;
  std::vector<std::int32_t> live;
};

// The same fill as find_patch before max_patch_size is known: cells marked
// VISITED, the lists grown as needed.
std::int32_t patchsize(std::vector<Cell>& image, const RunParams& p, GrowingLists& lists, int col,
                       int row, int code);

// What the pre-scan and the sizing of the patch arrays read and fill: the
// run's parameters, its grid (the marks sized) and tables (the matrix range
// without a weight file; room for the class names), the pre-scan's lists,
// the class loop's scratch and patch values and the landscape's tables to
// size, the stream the counts are printed on and the run's threads (none:
// one).
struct PrescanContext {
  const RunParams& params;
  Grid& grid;
  ClassTables& tables;
  PrescanLists& prescan;
  ClassScratch& scratch;
  PatchValues& values;
  LandTables& land_tables;
  std::FILE* out = stdout;
  const Executor* executor = nullptr;
};

// The pre-scan's threads.
inline const Executor& run_executor(const PrescanContext& c) {
  return c.executor != nullptr ? *c.executor : one_thread();
}

// The pre-scan: counts cells and patches of every class, prints them, and
// sets the pre-scan results (and, without a weight file, the matrix range),
// with where every patch and border region starts. Sizes the marks and leaves
// them cleared. Its regions are those of patchsize, found by labelling the
// runs of each row (only their sizes count here).
void count_patches(const PrescanContext& run);
// The same with the rows in bands (on as many threads): the same counts and
// lists for any number of bands.
void count_patches(const PrescanContext& run, int bands);

// Allocates the per-patch and per-class working arrays, zero-filled.
void alloc_patch_arrays(const PrescanContext& run);

}  // namespace zelmora
