// The border pass and the landscape's edge sums counted band by band against
// the in-memory passes over the whole grid: the same integer counts for
// bands of any height, and the same floats where the in-memory pass's sums
// in visiting order are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "zelmora/bands/band_edges.h"
#include "zelmora/driver/run.h"
#include "zelmora/indices/boundary_pass.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/support/executor.h"

namespace zelmora {
namespace {

// Runs of codes: classes 1 to 5 and 9 (outside the pair tables), border
// cells of classes 1, 3 and 9, and both background kinds.
std::vector<Cell> random_grid(int rows, int cols, unsigned seed) {
  std::mt19937 gen(seed);
  const Cell codes[] = {1, 2, 3, 4, 5, 9, -1, -3, -9, INTERIOR_BG, EXTERIOR_BG};
  std::vector<Cell> g(static_cast<std::size_t>(rows) * cols);
  Cell v = 1;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (gen() % 3 == 0) v = codes[gen() % std::size(codes)];
    // Every other row copies the one above in places: runs down the seams.
    if (i >= static_cast<std::size_t>(cols) && gen() % 2 == 0) v = g[i - cols];
    g[i] = v;
  }
  return g;
}

BandEdgeCounts banded(const std::vector<Cell>& g, int rows, int cols, const ClassTables& t,
                      int band_rows) {
  BandEdgeCounter counter(cols, t, true);
  for (int r = 0; r < rows; r += band_rows)
    counter.add_band(g.data() + static_cast<std::size_t>(r) * cols, std::min(band_rows, rows - r));
  return counter.finish();
}

TEST(BandEdges, BandsCountAsTheWholeGrid) {
  struct Case {
    int rows, cols;
    float bound_wght;
  };
  // Single cells, rows and columns, and grids large enough for the
  // in-memory passes to count in row blocks on their threads.
  const Case cases[] = {{1, 1, 0.5f},   {1, 9, 1.0f},    {9, 1, 0.0f},
                        {13, 11, 0.5f}, {70, 40, 0.25f}, {300, 17, 0.5f}};
  Executor four(4);
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", seed " << seed);
      RunState run;
      run.params.rows = static_cast<std::int16_t>(c.rows);
      run.params.cols = static_cast<std::int16_t>(c.cols);
      run.params.bound_wght = c.bound_wght;
      run.params.use_weights = true;
      run.tables.matrix_min = 1;
      run.tables.matrix_size = 5;
      // Weights of quarters, not symmetric: the side's direction counts.
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
          run.tables.contrast.push_back(i == j ? 0.0f
                                               : 0.25f * static_cast<float>(1 + (3 * i + j) % 4));
      run.grid.image = random_grid(c.rows, c.cols, seed);
      run.grid.loaded = true;
      const std::vector<Cell>& g = run.grid.image;
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        run.executor = threads == 1 ? nullptr : &four;
        const std::int32_t border = boundary_pass(g, c.rows, c.cols, run_executor(run));
        const LandEdgeSums sums = count_land_edges(land_context(run), g, 25, threads);
        for (const int band_rows : {1, 2, 7, c.rows}) {
          SCOPED_TRACE(band_rows);
          const BandEdgeCounts b = banded(g, c.rows, c.cols, run.tables, band_rows);
          EXPECT_EQ(b.boundary, border);
          EXPECT_EQ(static_cast<float>(b.faces), sums.faces_all);
          EXPECT_EQ(static_cast<float>(b.adjacent), sums.edge_adj);
          EXPECT_EQ(band_edge_length(b, c.bound_wght), sums.edge_len);
          EXPECT_EQ(band_land_contrast(b, run.tables, c.bound_wght), sums.land_cw);
          EXPECT_EQ(std::vector<std::int32_t>(b.pairs.begin(), b.pairs.end()), sums.edge);
        }
      }
    }
  }
}

// A boundary weight of a tenth is no sum the in-memory pass makes exactly:
// it adds the sides' lengths one by one in 32 bits, each addition rounded.
// The counts are the same; weighed and rounded once they give the exact
// sum's float, and the pass's sum lies within its additions' roundings of
// it.
TEST(BandEdges, InexactWeightsKeepTheCountsAndRoundOnce) {
  RunState run;
  const int rows = 120, cols = 90;
  run.params.rows = rows;
  run.params.cols = cols;
  run.params.bound_wght = 0.1f;
  run.tables.matrix_min = 1;
  run.tables.matrix_size = 5;
  run.grid.image = random_grid(rows, cols, 11);
  run.grid.loaded = true;
  const LandEdgeSums sums = count_land_edges(land_context(run), run.grid.image, 25, 1);
  const BandEdgeCounts b = banded(run.grid.image, rows, cols, run.tables, 5);
  EXPECT_EQ(static_cast<float>(b.faces), sums.faces_all);
  EXPECT_EQ(static_cast<float>(b.adjacent), sums.edge_adj);
  const float got = band_edge_length(b, 0.1f);
  EXPECT_EQ(got, static_cast<float>(static_cast<double>(b.unit_sides) +
                                    static_cast<double>(b.bw_sides) * static_cast<double>(0.1f)));
  // Each addition rounds by at most half a unit in the last place of the
  // sum's size.
  const double ulp = std::nextafter(sums.edge_len, 1e30f) - sums.edge_len;
  const double additions = static_cast<double>(b.unit_sides + b.bw_sides);
  EXPECT_LE(std::fabs(static_cast<double>(got) - sums.edge_len), additions * ulp / 2);
}

}  // namespace
}  // namespace zelmora
