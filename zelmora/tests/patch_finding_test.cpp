#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "testkit/testkit.h"
#include "zelmora/patch/find_patch.h"
#include "zelmora/patch/walk_fill.h"

namespace zelmora {
namespace {

struct Captured {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  ~Captured() {
    if (f) std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

// The walk fill exactly as described: every pass scans the whole list from
// entry 0. Quadratic on long thin regions, so only for comparison.
std::int32_t literal_fill(std::vector<Cell>& grid, int rows, int cols, int col, int row, Cell code,
                          Cell taken, std::vector<std::int16_t>& x, std::vector<std::int16_t>& y,
                          std::vector<std::uint8_t>& check, int neighbours) {
  std::fill(check.begin(), check.end(), 1);
  x[0] = static_cast<std::int16_t>(col);
  y[0] = static_cast<std::int16_t>(row);
  grid[static_cast<std::size_t>(row) * cols + col] = taken;
  std::int32_t count = 1;
  bool progress = true;
  while (progress) {
    progress = false;
    const std::int32_t end = count;
    for (std::int32_t i = 0; i < end; ++i) {
      if (!check[i]) continue;
      std::int32_t cur = i;
      for (;;) {
        bool found = false;
        int nx = 0, ny = 0;
        for (int k = 0; k < neighbours; ++k) {
          nx = x[cur] + neighbour_offsets[k].dx;
          ny = y[cur] + neighbour_offsets[k].dy;
          if (nx >= 0 && ny >= 0 && nx < cols && ny < rows &&
              grid[static_cast<std::size_t>(ny) * cols + nx] == code) {
            found = true;
            break;
          }
        }
        if (!found) {
          check[cur] = 0;
          break;
        }
        grid[static_cast<std::size_t>(ny) * cols + nx] = taken;
        x[count] = static_cast<std::int16_t>(nx);
        y[count] = static_cast<std::int16_t>(ny);
        check[count] = 1;
        cur = count++;
        progress = true;
      }
    }
  }
  return count;
}

struct Land {
  int rows, cols;
  std::vector<Cell> cells;
};

Land random_land(std::mt19937& rng, int rows, int cols, int classes) {
  Land l{rows, cols, std::vector<Cell>(static_cast<std::size_t>(rows) * cols)};
  std::uniform_int_distribution<int> d(0, classes - 1);
  for (auto& c : l.cells) c = static_cast<Cell>(d(rng));
  return l;
}

// Fills every region of the landscape with both fills, in scan order, and
// demands identical cell lists.
void compare_fills(const Land& land, int neighbours) {
  std::vector<Cell> g1 = land.cells, g2 = land.cells;
  const std::size_t n = land.cells.size();
  std::vector<std::int16_t> x1(n), y1(n), x2(n), y2(n);
  std::vector<std::uint8_t> c1(n), c2(n);
  std::vector<std::int32_t> live;
  const FillLists lists{x2, y2, c2, live};
  auto never = [](std::int32_t) { FAIL() << "list full"; };
  for (int r = 0; r < land.rows; ++r)
    for (int c = 0; c < land.cols; ++c) {
      const Cell v = g1[static_cast<std::size_t>(r) * land.cols + c];
      if (v == VISITED) continue;
      const auto a = literal_fill(g1, land.rows, land.cols, c, r, v, VISITED, x1, y1, c1, neighbours);
      const auto b = walk_fill(g2, land.rows, land.cols, c, r, v, VISITED, lists, neighbours, never);
      ASSERT_EQ(a, b);
      for (std::int32_t i = 0; i < a; ++i) {
        ASSERT_EQ(x1[i], x2[i]) << "entry " << i;
        ASSERT_EQ(y1[i], y2[i]) << "entry " << i;
      }
    }
  EXPECT_EQ(g1, g2);
}

TEST(WalkFill, SameListsAsLiteralFillOnRandomLandscapes) {
  std::mt19937 rng(20261221);
  for (int neighbours : {4, 8}) {
    for (int trial = 0; trial < 40; ++trial) {
      const int rows = 1 + static_cast<int>(rng() % 40);
      const int cols = 1 + static_cast<int>(rng() % 40);
      const int classes = 2 + static_cast<int>(rng() % 3);
      compare_fills(random_land(rng, rows, cols, classes), neighbours);
    }
  }
}

TEST(WalkFill, SameListsOnSpiralAndComb) {
  // Long thin regions: where the described fill goes quadratic.
  Land comb{30, 31, std::vector<Cell>(30 * 31, 1)};
  for (int c = 1; c < 31; c += 2)
    for (int r = (c % 4 == 1) ? 0 : 1; r < ((c % 4 == 1) ? 29 : 30); ++r) comb.cells[r * 31 + c] = 2;
  for (int neighbours : {4, 8}) compare_fills(comb, neighbours);
}

}  // namespace
}  // namespace zelmora
