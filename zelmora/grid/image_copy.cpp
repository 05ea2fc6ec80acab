#include "zelmora/grid/image_copy.h"

#include <algorithm>
#include <new>

#include "zelmora/formats/image_io.h"
#include "zelmora/support/allocate.h"

namespace zelmora {
namespace {

// Reads in_image into image with the reader of its format and takes the
// copy; afterwards both grids hold the loaded codes.
void load_image(RunState& run) {
  const std::size_t n = cell_index(run.params.cols, run.params.rows, 0);
  allocate_or_fail(run.out, "\nERROR! Can not allocate space for image copy\n",
                   [&] { run.grid.image_copy.assign(n, 0); });
  if (run.grid.image.size() != n) run.grid.image.assign(n, 0);
  read_image(run, run.params.in_image, run.grid.image);
  std::copy(run.grid.image.begin(), run.grid.image.end(), run.grid.image_copy.begin());
  run.grid.loaded = true;
}

}  // namespace

void restore_image(RunState& run) {
  if (run.grid.shared_copy != nullptr) {
    const std::vector<Cell>& copy = *run.grid.shared_copy;
    run.grid.image.assign(copy.begin(), copy.end());
    return;
  }
  if (!run.grid.loaded) {
    load_image(run);
    return;
  }
  std::copy(run.grid.image_copy.begin(), run.grid.image_copy.end(), run.grid.image.begin());
}

void save_image(RunState& run) {
  if (!run.grid.loaded) {
    load_image(run);
    return;
  }
  std::copy(run.grid.image.begin(), run.grid.image.end(), run.grid.image_copy.begin());
}

}  // namespace zelmora
