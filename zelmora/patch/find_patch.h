// Patch finding: the fill of one patch, the pre-scan that counts classes and
// patches and sizes the working arrays, and the allocation of those arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmora/driver/run.h"
#include "zelmora/patch/walk_fill.h"

namespace zelmora {

// Collects the region of `code` at (col, row) of image into stackx/stacky,
// every cell marked VISITED, with the run's neighbourhood. A region larger
// than max_patch_size ends the run.
std::int32_t find_patch(RunState& run, int col, int row, int code);

// Growing lists of patchsize: 8192 entries at first, doubled when full.
struct GrowingLists {
  std::vector<std::int16_t> x;
  std::vector<std::int16_t> y;
  std::vector<std::uint8_t> check;
  std::vector<std::int32_t> live;
};

// The same fill as find_patch before max_patch_size is known: cells marked
// VISITED, the lists grown as needed.
std::int32_t patchsize(RunState& run, GrowingLists& lists, int col, int row, int code);

// The pre-scan: counts cells and patches of every class, prints them, and
// sets the pre-scan results (and, without a weight file, the matrix range).
// Leaves every cell of image VISITED. Its regions are those of patchsize,
// found a row span at a time (only their sizes count here).
void count_patches(RunState& run);

// Allocates the per-patch and per-class working arrays, zero-filled.
void alloc_patch_arrays(RunState& run);

}  // namespace zelmora
