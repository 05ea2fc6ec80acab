#include "zelmora/window/window_surfaces.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/tests/window_fixture.h"
#include "zelmora/window/surface_tiff.h"

namespace zelmora {
namespace {

using testkit::TempDir;

// Bitwise equality, so that -0 and 0 or two nan would not pass unnoticed.
bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Sink {
  std::FILE* f = std::fopen("/dev/null", "w");
  ~Sink() { std::fclose(f); }
};

TEST(WindowCells, SquareAndCircleRows) {
  const WindowShapeCells sq = window_cells(95.0, 30.0f, false);  // r = 3
  EXPECT_EQ(sq.radius, 3);
  EXPECT_EQ(sq.half, (std::vector<int>{3, 3, 3, 3, 3, 3, 3}));
  // Centres within 90 m: rows 0 and +-3 reach 3 and 0 cells; 18^2+... in cells:
  // dr=1: dc<=2 (1+4<=9... 1+9>9), dr=2: dc<=2 (4+4<=9).
  const WindowShapeCells ci = window_cells(90.0, 30.0f, true);
  EXPECT_EQ(ci.half, (std::vector<int>{0, 2, 2, 3, 2, 2, 0}));
  EXPECT_EQ(window_cells(29.9, 30.0f, true).half, (std::vector<int>{0}));
}

// Every surface value equals the figure of a whole run on the raster with
// everything outside the window set to exterior background: random
// landscapes, parameter sets, square and circle windows crossing the edge,
// background and border cells.
TEST(WindowLandscape, EqualsWholeRunOnMaskedCopy) {
  const test::WindowParams params[] = {
      {30.0f, 30.0f, false, 0.0f, true, 0.0f, true, 0},
      {30.0f, 60.0f, true, 0.5f, true, 90.0f, true, 8},
      {10.0f, 10.0f, true, 0.3f, false, 25.0f, true, 0},
      {30.0f, 0.0f, false, 1.0f, false, 0.0f, false, 5},
  };
  std::mt19937 rng(1812);
  Sink sink;
  int compared = 0;
  for (const test::WindowParams& w : params) {
    for (int land = 0; land < 2; ++land) {
      TempDir dir;
      const int rows = 9 + static_cast<int>(rng() % 8);
      const int cols = 9 + static_cast<int>(rng() % 8);
      const testkit::TextGrid g = test::random_landscape(rng, rows, cols);
      const std::string image = dir.file("land.raw");
      testkit::write_file(image, testkit::raw16(g));
      RunState whole = test::window_run(dir, image, rows, cols, w, sink.f);
      const std::vector<Cell> codes = test::loaded_codes(whole);
      if (w.weights) read_weight(whole, whole.params.wt_file);
      WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
      WindowLandscape engine(source, sink.f);
      for (int t = 0; t < 12; ++t) {
        const int row = static_cast<int>(rng() % rows);
        const int col = static_cast<int>(rng() % cols);
        if (codes[static_cast<std::size_t>(row) * cols + col] < 0) continue;
        const int pick = static_cast<int>(rng() % 10);
        // Up to 4.5 cells, or wider than the raster.
        const double radius = w.cellsize * (pick == 9 ? 20.0 : 0.5 + pick * 0.5);
        const WindowShapeCells shape = window_cells(radius, w.cellsize, t % 2 == 1);
        const std::vector<ReportRow> got = engine.figures(shape, row, col);

        const std::string mpath = dir.file("masked.raw");
        testkit::write_file(mpath, testkit::raw16(test::masked(g, shape, row, col)));
        RunState ref = test::window_run(dir, mpath, rows, cols, w, sink.f);
        const std::vector<ReportRow> want = test::whole_run_rows(ref);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_TRUE(same_float(surface_value(got[i]), surface_value(want[i])))
              << kLandColumns[i] << " at " << row << "," << col << " r " << shape.radius
              << (shape.circle ? " circle" : " square") << ": " << surface_value(got[i]) << " vs "
              << surface_value(want[i]);
          EXPECT_EQ(got[i].absent, want[i].absent) << kLandColumns[i];
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
}  // namespace zelmora
