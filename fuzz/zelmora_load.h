// Loading a landscape the way a run's preparation does, for the zelmora
// targets: the size from the header, the grid, then the image through the
// cell intake rule.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "zelmora/driver/run.h"
#include "zelmora/formats/image_io.h"

namespace fuzz {

// Landscapes above this many cells are skipped: a header may promise up to
// 32767 x 32767 cells, and the grid is allocated before the file is read.
inline constexpr long long kMaxCells = 1 << 20;

// A run record whose messages go nowhere.
struct QuietRun {
  zelmora::RunState run;
  QuietRun() {
    run.out = sink();
    run.params.cellsize = 1.0f;
  }
};

// Loads in_image with the reader of data_type. False when the header's size
// is refused or too large to try; a refused file throws zelmora::Fatal.
inline bool load_landscape(zelmora::RunState& run) {
  run.grid.facts = zelmora::read_image_size(run.params, run.out, run.err);
  const auto& p = run.params;
  if (p.rows <= 0 || p.cols <= 0) return false;
  if (static_cast<long long>(p.rows) * p.cols > kMaxCells) return false;
  zelmora::load_grid(run.grid, run.params, run.out);
  return true;
}

// A headerless landscape's size and background from the first four bytes:
// 1 to 32 rows and columns. Returns the bytes after them.
inline std::string_view take_layout(zelmora::RunParams& p, std::string_view bytes) {
  if (bytes.size() < 4) return {};
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  p.rows = static_cast<std::int16_t>(1 + b(0) % 32);
  p.cols = static_cast<std::int16_t>(1 + b(1) % 32);
  p.background = static_cast<std::int16_t>(b(2) | (b(3) << 8));
  return bytes.substr(4);
}

}  // namespace fuzz
