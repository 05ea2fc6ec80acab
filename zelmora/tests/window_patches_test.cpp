#include "zelmora/window/window_patches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zelmora {
namespace {

// The window's patches as a flood fill of its own cells finds them: a patch
// cut by the window's edge counts as its pieces.
WindowPatchCounts literal_patches(const std::vector<Cell>& g, int rows, int cols, bool diag, int y,
                                  int x, int r, int only) {
  const int y0 = std::max(y - r, 0), y1 = std::min(y + r, rows - 1);
  const int x0 = std::max(x - r, 0), x1 = std::min(x + r, cols - 1);
  auto counted = [&](int yy, int xx) {
    const Cell v = g[static_cast<std::size_t>(yy) * cols + xx];
    return v >= 0 && (only < 0 || v == only);
  };
  std::vector<std::uint8_t> seen(g.size(), 0);
  WindowPatchCounts out;
  for (int sy = y0; sy <= y1; ++sy)
    for (int sx = x0; sx <= x1; ++sx) {
      const std::size_t s = static_cast<std::size_t>(sy) * cols + sx;
      if (!counted(sy, sx) || seen[s]) continue;
      std::vector<std::pair<int, int>> stack{{sy, sx}};
      seen[s] = 1;
      std::int32_t cells = 0;
      while (!stack.empty()) {
        const auto [cy, cx] = stack.back();
        stack.pop_back();
        ++cells;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dy == 0 && dx == 0) || (!diag && dy != 0 && dx != 0)) continue;
            const int ny = cy + dy, nx = cx + dx;
            if (ny < y0 || ny > y1 || nx < x0 || nx > x1 || !counted(ny, nx)) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * cols + nx;
            if (seen[n] || g[n] != g[s]) continue;
            seen[n] = 1;
            stack.emplace_back(ny, nx);
          }
      }
      ++out.patches;
      out.largest = std::max(out.largest, cells);
      out.cells_sq += static_cast<std::int64_t>(cells) * cells;
    }
  return out;
}

// The sliding count against the flood fill, window by window, on random
// landscapes of few classes (long patches that wind in and out of the
// window) and many (small ones), with background and border codes among
// them: both connectivities, windows from one cell to wider than the
// raster, every column or every few, one class or all.
TEST(SlidingPatches, SameCountsAsAFloodFillOfEachWindow) {
  struct Case {
    int rows, cols, classes, radius, step;
    bool diag;
    int only;
  };
  const Case cases[] = {
      {23, 31, 2, 0, 1, true, -1},  {23, 31, 2, 1, 1, false, -1}, {30, 27, 3, 2, 1, true, -1},
      {30, 27, 3, 4, 3, false, 1},  {17, 40, 2, 7, 2, true, 0},   {25, 25, 6, 3, 1, false, -1},
      {12, 45, 2, 20, 1, true, -1}, {40, 11, 3, 5, 7, false, -1}, {35, 35, 2, 10, 4, true, 1},
  };
  std::mt19937 rng(2027);
  for (const Case& c : cases) {
    std::vector<Cell> g(static_cast<std::size_t>(c.rows) * c.cols);
    // Runs of one code along rows and down columns, so that patches are
    // larger than a cell; now and then background (-99, 99 exterior) or a
    // border cell.
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * c.cols + x;
        const unsigned roll = rng() % 10;
        if (roll < 4 && x > 0)
          g[at] = g[at - 1];
        else if (roll < 7 && y > 0)
          g[at] = g[at - static_cast<std::size_t>(c.cols)];
        else if (roll == 7)
          g[at] = static_cast<Cell>(rng() % 3 == 0 ? -99 : rng() % 2 ? -1 : -2);
        else
          g[at] = static_cast<Cell>(rng() % static_cast<unsigned>(c.classes));
      }
    const std::vector<std::int16_t> ends = column_run_ends(g, c.rows, c.cols);
    SlidingPatches sliding(g, ends, c.rows, c.cols, c.diag);
    for (int y = 0; y < c.rows; y += c.step) {
      sliding.start(y - c.radius, y + c.radius, c.radius, c.only);
      for (int x = 0; x < c.cols; x += c.step) {
        const WindowPatchCounts want =
            literal_patches(g, c.rows, c.cols, c.diag, y, x, c.radius, c.only);
        const WindowPatchCounts got = sliding.window(x);
        ASSERT_EQ(got.patches, want.patches) << "radius " << c.radius << " at " << y << "," << x;
        ASSERT_EQ(got.largest, want.largest) << "radius " << c.radius << " at " << y << "," << x;
        ASSERT_EQ(got.cells_sq, want.cells_sq) << "radius " << c.radius << " at " << y << "," << x;
      }
    }
  }
}

}  // namespace
}  // namespace zelmora
