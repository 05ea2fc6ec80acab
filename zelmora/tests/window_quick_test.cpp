#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/indices/landscape_statistics.h"
#include "zelmora/tests/window_fixture.h"
#include "zelmora/window/surface_tiff.h"
#include "zelmora/window/window_fast.h"
#include "zelmora/window/window_surfaces.h"

namespace zelmora {
namespace {

using testkit::TempDir;

struct Sink {
  std::FILE* f = std::fopen("/dev/null", "w");
  ~Sink() { std::fclose(f); }
};

// The quick pass (sliding class counts, prefix-summed sides, one labelling
// per window) gives the bits of the run's stages for every window of random
// landscapes: square and circle, with and without step, cell sizes whose
// areas are no exact binary fractions, and both connectivities. Most
// windows must be settled by the pass itself.
TEST(QuickSurfaces, SameBitsAsTheStagesOnRandomLandscapes) {
  struct Case {
    float cellsize;
    float bound_wght;
    bool diag_on;
    double radius;
    bool circle;
    int step;
    int max_classes;
  };
  const Case cases[] = {
      {30.0f, 0.0f, true, 95.0, false, 1, 0},   {30.0f, 0.5f, true, 100.0, true, 1, 6},
      {10.0f, 1.0f, false, 35.0, false, 2, 0},  {25.0f, 0.25f, true, 60.0, true, 3, 9},
      {7.5f, 0.5f, false, 30.0, true, 1, 0},    {30.0f, 0.0f, true, 29.0, false, 1, 0},
      {100.0f, 0.5f, true, 250.0, false, 4, 5},
  };
  std::vector<int> columns;
  for (int c = 0; c < static_cast<int>(land_column_names().size()); ++c)
    if (quick_column(c)) columns.push_back(c);
  ASSERT_EQ(columns.size(),
            25u);  // with PLADJ, AI, COHESION, MESH, DIVISION, SPLIT of the CSV table
  std::mt19937 rng(424242);
  Sink sink;
  for (const Case& c : cases) {
    TempDir dir;
    const int rows = 20 + static_cast<int>(rng() % 15);
    const int cols = 20 + static_cast<int>(rng() % 15);
    const testkit::TextGrid g = test::random_landscape(rng, rows, cols);
    testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
    test::WindowParams w;
    w.cellsize = c.cellsize;
    w.bound_wght = c.bound_wght;
    w.diag_on = c.diag_on;
    w.max_classes = c.max_classes;
    RunState whole = test::window_run(dir, dir.file("l.raw"), rows, cols, w, sink.f);
    const std::vector<Cell> codes = test::loaded_codes(whole);
    WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
    SurfacePlan plan;
    plan.columns = columns;
    plan.shape = window_cells(c.radius, c.cellsize, c.circle);
    plan.step = c.step;

    const Surfaces literal = compute_surfaces_literal(source, plan);
    const QuickSurfaces quick(source, plan);
    ASSERT_TRUE(quick.usable());
    Surfaces s = literal;
    // Nodata where no class cell is sampled, as the surfaces start; a mark
    // the pass must overwrite elsewhere.
    for (auto& v : s.values)
      for (std::size_t n = 0; n < v.size(); ++n) {
        const std::size_t at =
            static_cast<std::size_t>(n / s.cols * c.step) * cols + n % s.cols * c.step;
        v[n] = codes[at] >= 0 ? 1234.5f : kSurfaceNodata;
      }
    WindowLandscape engine = plan_engine(source, plan, sink.f);
    int fell_back = 0, windows = 0;
    for (int i = 0; i < s.rows; ++i) {
      fell_back += quick.row(i, engine, s);
      for (int j = 0; j < s.cols; ++j)
        if (codes[static_cast<std::size_t>(i * c.step) * cols + j * c.step] >= 0) ++windows;
    }
    for (std::size_t k = 0; k < columns.size(); ++k)
      for (std::size_t n = 0; n < s.values[k].size(); ++n)
        ASSERT_EQ(std::memcmp(&s.values[k][n], &literal.values[k][n], sizeof(float)), 0)
            << land_column_names()[static_cast<std::size_t>(columns[k])] << " cell " << n / s.cols
            << "," << n % s.cols << " cellsize " << c.cellsize << ": " << s.values[k][n] << " vs "
            << literal.values[k][n];
    // Windows holding exterior but no interior background go to the stages;
    // the pass settles most others.
    EXPECT_LT(fell_back * 2, windows) << c.cellsize;
  }
}

// Each quick figure asked alone: the pass counts only what the figures asked
// for use, so a figure that leans on another's counts (IJI on the inner edge
// sides that ED counts) must ask for them itself.
TEST(QuickSurfaces, EachFigureAloneSameBitsAsTheStages) {
  std::mt19937 rng(77);
  Sink sink;
  TempDir dir;
  const int rows = 24, cols = 27;
  const testkit::TextGrid g = test::random_landscape(rng, rows, cols);
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  test::WindowParams w;
  w.cellsize = 10.0f;
  w.bound_wght = 0.5f;
  RunState whole = test::window_run(dir, dir.file("l.raw"), rows, cols, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
  for (int c = 0; c < static_cast<int>(land_column_names().size()); ++c) {
    if (!quick_column(c)) continue;
    SurfacePlan plan;
    plan.columns = {c};
    plan.shape = window_cells(45.0, w.cellsize, false);
    const Surfaces literal = compute_surfaces_literal(source, plan);
    const QuickSurfaces quick(source, plan);
    ASSERT_TRUE(quick.usable());
    Surfaces s = literal;
    // Nodata where no class cell stands, as the surfaces start; a mark the
    // pass must overwrite elsewhere.
    for (std::size_t n = 0; n < s.values[0].size(); ++n)
      s.values[0][n] = codes[n] >= 0 ? 1234.5f : kSurfaceNodata;
    WindowLandscape engine = plan_engine(source, plan, sink.f);
    for (int i = 0; i < s.rows; ++i) quick.row(i, engine, s);
    for (std::size_t n = 0; n < s.values[0].size(); ++n)
      ASSERT_EQ(std::memcmp(&s.values[0][n], &literal.values[0][n], sizeof(float)), 0)
          << land_column_names()[static_cast<std::size_t>(c)] << " cell " << n << ": "
          << s.values[0][n] << " vs " << literal.values[0][n];
  }
}

// The quick pass over a landscape inside an exterior frame (an ellipse, as
// a clipped study area has), and the class rows of --window-class, against
// the stages. Windows over the frame stay on the pass: only those that may
// hold an exterior patch the verification would make interior go to the
// stages, and the frame alone has none: those left are the few whose areas
// lie on a rounding boundary.
TEST(QuickSurfaces, FramesAndClassRowsSameBitsAsTheStages) {
  struct Case {
    float cellsize;
    float bound_wght;
    bool diag_on;
    double radius;
    bool circle;
    int step;
    bool strewn;  // exterior background strewn inside the ellipse too
  };
  const Case cases[] = {
      {30.0f, 0.0f, true, 95.0, false, 1, false}, {30.0f, 0.5f, false, 100.0, true, 1, false},
      {10.0f, 1.0f, true, 35.0, false, 2, true},  {25.0f, 0.25f, false, 60.0, true, 1, true},
      {7.5f, 0.5f, true, 30.0, true, 3, false},
  };
  std::vector<int> land;
  for (int c = 0; c < static_cast<int>(land_column_names().size()); ++c)
    if (quick_column(c)) land.push_back(c);
  std::vector<int> class_columns;
  const std::vector<const char*> names = class_column_names();
  for (std::size_t c = 0; c < names.size(); ++c)
    if (quick_class_column(names[c])) class_columns.push_back(static_cast<int>(c));
  ASSERT_EQ(class_columns.size(), 16u);
  std::mt19937 rng(2528);
  Sink sink;
  for (const Case& c : cases) {
    TempDir dir;
    const int rows = 22 + static_cast<int>(rng() % 12);
    const int cols = 22 + static_cast<int>(rng() % 12);
    testkit::TextGrid g = test::random_landscape(rng, rows, cols);
    if (!c.strewn)
      for (int& v : g.cells)
        if (v == -999) v = 3;
    test::ellipse_frame(g);
    testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
    test::WindowParams w;
    w.cellsize = c.cellsize;
    w.bound_wght = c.bound_wght;
    w.diag_on = c.diag_on;
    RunState whole = test::window_run(dir, dir.file("l.raw"), rows, cols, w, sink.f);
    const std::vector<Cell> codes = test::loaded_codes(whole);
    WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
    // Landscape figures alone, then class rows alone (class 0, a class
    // with border cells, one the raster lacks), then both.
    for (int mix = 0; mix < 3; ++mix) {
      SurfacePlan plan;
      if (mix != 1) plan.columns = land;
      if (mix != 0) {
        plan.class_columns = class_columns;
        plan.class_codes = {0, 2, 7};
      }
      plan.shape = window_cells(c.radius, c.cellsize, c.circle);
      plan.step = c.step;
      const Surfaces literal = compute_surfaces_literal(source, plan);
      const QuickSurfaces quick(source, plan);
      ASSERT_TRUE(quick.usable());
      Surfaces s = literal;
      for (auto& v : s.values) std::fill(v.begin(), v.end(), 1234.5f);
      for (auto& v : s.values)
        for (std::size_t n = 0; n < v.size(); ++n) {
          const std::size_t at =
              static_cast<std::size_t>(n / s.cols * c.step) * cols + n % s.cols * c.step;
          if (codes[at] < 0) v[n] = kSurfaceNodata;
        }
      WindowLandscape engine = plan_engine(source, plan, sink.f);
      int fell_back = 0, windows = 0;
      for (int i = 0; i < s.rows; ++i) {
        fell_back += quick.row(i, engine, s);
        for (int j = 0; j < s.cols; ++j)
          if (codes[static_cast<std::size_t>(i * c.step) * cols + j * c.step] >= 0) ++windows;
      }
      for (std::size_t k = 0; k < plan.surfaces(); ++k)
        for (std::size_t n = 0; n < s.values[k].size(); ++n)
          ASSERT_EQ(std::memcmp(&s.values[k][n], &literal.values[k][n], sizeof(float)), 0)
              << surface_path("out", plan, k) << " cell " << n / s.cols << "," << n % s.cols
              << " case " << (&c - cases) << ": " << s.values[k][n] << " vs "
              << literal.values[k][n];
      if (c.strewn)
        EXPECT_LT(fell_back * 2, windows) << (&c - cases);
      else
        EXPECT_LT(fell_back * 10, windows) << (&c - cases);
    }
  }
}

// A raster whose square-window tables wrap past 16 bits many times over
// (they sum the cells above and to the left of a cell): the windows' counts
// still come out exact, for the landscape and for class rows alone, as do
// the sliding patches of a window that spans several of their blocks.
TEST(QuickSurfaces, LargeRasterSquareSumsSameBitsAsTheStages) {
  std::mt19937 rng(99);
  Sink sink;
  TempDir dir;
  const int rows = 300, cols = 260;
  const testkit::TextGrid g = test::random_landscape(rng, rows, cols);
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  test::WindowParams w;
  w.bound_wght = 0.5f;
  RunState whole = test::window_run(dir, dir.file("l.raw"), rows, cols, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
  const std::vector<const char*> class_names = class_column_names();
  for (const bool class_rows : {false, true}) {
    SurfacePlan plan;
    if (class_rows) {
      for (std::size_t c = 0; c < class_names.size(); ++c)
        if (quick_class_column(class_names[c]) && std::string(class_names[c]) != "COHESION")
          plan.class_columns.push_back(static_cast<int>(c));
      plan.class_codes = {0, 2};
    } else {
      for (const char* name : {"TE", "ED", "LSI", "PLADJ", "IJI", "NP", "LPI", "MESH", "SHDI"})
        plan.columns.push_back(land_column(name));
    }
    plan.shape = window_cells(60.0, 30.0f, false);
    plan.step = 3;
    const Surfaces literal = compute_surfaces_literal(source, plan);
    const QuickSurfaces quick(source, plan);
    ASSERT_TRUE(quick.usable());
    Surfaces s = literal;
    for (auto& v : s.values)
      for (float& x : v)
        if (x != kSurfaceNodata) x = 1234.5f;
    WindowLandscape engine = plan_engine(source, plan, sink.f);
    for (int i = 0; i < s.rows; ++i) quick.row(i, engine, s);
    for (std::size_t k = 0; k < plan.surfaces(); ++k)
      for (std::size_t n = 0; n < s.values[k].size(); ++n)
        ASSERT_EQ(std::memcmp(&s.values[k][n], &literal.values[k][n], sizeof(float)), 0)
            << surface_path("out", plan, k) << " cell " << n / s.cols << "," << n % s.cols << ": "
            << s.values[k][n] << " vs " << literal.values[k][n];
  }
}

// A bound_wght without a short binary expansion makes the edge length depend
// on the order of the sides: the pass leaves edges to the stages then, but
// keeps the class-count figures.
TEST(QuickSurfaces, UsableOnlyWhereTheEdgeSumIsExact) {
  Sink sink;
  RunParams params;
  params.cellsize = 30.0f;
  ClassTables tables;
  const std::vector<Cell> codes(16, 1);
  WindowSource source{&params, &tables, &codes, 4, 4};
  SurfacePlan plan;
  plan.shape = window_cells(30, 30.0f, false);
  const struct {
    float bw;
    std::vector<int> columns;
    bool usable;
  } cases[] = {
      {0.3f, {8}, false}, {0.3f, {34, 3}, true}, {0.5f, {8, 7}, true},
      {1.0f, {8}, true},  {0.5f, {14}, false},   {0.5f, {}, false},
  };
  for (const auto& c : cases) {
    params.bound_wght = c.bw;
    plan.columns = c.columns;
    EXPECT_EQ(QuickSurfaces(source, plan).usable(), c.usable) << c.bw;
  }
}

// On real land cover (a corner of the NLCD sample, no background) the pass
// settles nearly every window, to the stages' bits. It leaves those whose
// class share lies on a rounding boundary (6 of 256 cells: 3/128 exactly)
// to the stages.
TEST(QuickSurfaces, SampleCornerWithoutFallback) {
  const std::string bytes = testkit::read_file(std::string(EXAMPLES_DIR) + "/nlcd_400x500.u8");
  ASSERT_EQ(bytes.size(), 200000u);
  testkit::TextGrid g;
  g.rows = 40;
  g.cols = 45;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c)
      g.cells.push_back(static_cast<unsigned char>(bytes[static_cast<std::size_t>(r) * 500 + c]));
  TempDir dir;
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  Sink sink;
  test::WindowParams w;
  w.bound_wght = 0.5f;
  RunState whole = test::window_run(dir, dir.file("l.raw"), g.rows, g.cols, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, g.rows, g.cols};
  SurfacePlan plan;
  plan.columns = {34, 8, 3, 43, 44, 1};  // SHDI, ED, PD, IJI, CONTAG, LPI
  plan.shape = window_cells(315, 30.0f, false);
  const Surfaces literal = compute_surfaces_literal(source, plan);
  const QuickSurfaces quick(source, plan);
  Surfaces s = literal;
  WindowLandscape engine(source, sink.f);
  int fell_back = 0;
  for (int i = 0; i < s.rows; ++i) fell_back += quick.row(i, engine, s);
  EXPECT_LE(fell_back * 100, s.rows * s.cols);
  for (std::size_t k = 0; k < plan.columns.size(); ++k)
    EXPECT_EQ(std::memcmp(s.values[k].data(), literal.values[k].data(), s.values[k].size() * 4), 0)
        << kLandColumns[static_cast<std::size_t>(plan.columns[k])];
}

}  // namespace
}  // namespace zelmora
