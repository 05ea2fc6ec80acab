/*
 * Loads the landscape image on first use and afterwards clears the marks beside it, leaving the
 * codes alone. Grid::loaded decides between the two. save_image does the same as restore_image,
 * because the codes it should keep already stand in the grid.
 */
#include "zelmora/grid/image_copy.h"

#include <algorithm>
#include <new>

#include "zelmora/formats/image_io.h"
#include "zelmora/support/allocate.h"

namespace zelmora {
namespace {

// Reads in_image into image with the reader of its format, and sizes the
// marks to it.
void load_image(RunState& run) {
  const std::size_t n = cell_index(run.params.cols, run.params.rows, 0);
  allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                   [&] { run.grid.marks.assign(n, UNMARKED); });
  if (run.grid.image.size() != n) run.grid.image.assign(n, 0);
  read_image(run, run.params.in_image, run.grid.image);
  // Set last, so that a read that throws leaves the next call to load again.
  run.grid.loaded = true;
}

}  // namespace

void restore_image(RunState& run) {
  if (!run.grid.loaded) {
    load_image(run);
    return;
  }
  const std::size_t n = run.grid.image.size();
  if (run.grid.marks.size() != n) {
    allocate_or_fail("\nERROR! Can not allocate space for image copy\n",
                     [&] { run.grid.marks.assign(n, UNMARKED); });
    return;
  }
  std::fill(run.grid.marks.begin(), run.grid.marks.end(), UNMARKED);
}

void save_image(RunState& run) { restore_image(run); }

}  // namespace zelmora
