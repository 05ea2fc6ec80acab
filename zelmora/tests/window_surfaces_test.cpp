#include "zelmora/window/window_surfaces.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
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
  // Centres within 90 m = 3 cells: dc^2 + dr^2 <= 9, so rows 0, 1, 2, 3
  // away from the centre reach 3, 2, 2 and 0 cells.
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
      // Codes 11, 18, ..., 39 (borders -11 ...), with weights: the windows
      // renumber their codes.
      {30.0f, 30.0f, true, 0.5f, true, 60.0f, true, 0, 11, 7},
  };
  std::mt19937 rng(1812);
  Sink sink;
  int compared = 0;
  for (const test::WindowParams& w : params) {
    for (int land = 0; land < 2; ++land) {
      TempDir dir;
      const int rows = 9 + static_cast<int>(rng() % 8);
      const int cols = 9 + static_cast<int>(rng() % 8);
      testkit::TextGrid g = test::random_landscape(rng, rows, cols);
      // The second landscape without exterior background of its own: its
      // windows are measured without the verification.
      if (land == 1)
        for (int& v : g.cells)
          if (v == -999) v = 2;
      test::spread_codes(g, w.code_base, w.code_step);
      const std::string image = dir.file("land.raw");
      testkit::write_file(image, testkit::raw16(g));
      RunState whole = test::window_run(dir, image, rows, cols, w, sink.f);
      const std::vector<Cell> codes = test::loaded_codes(whole);
      if (w.weights) read_weight(whole.out, whole.params.wt_file, whole.grid, whole.tables);
      WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
      // The pattern figures of the CSV table (PLADJ, AI, ...) on the first
      // landscape: the rows grow by them, the others stay.
      const bool pattern = land == 0;
      WindowLandscape engine(source, sink.f, true, {}, pattern);
      for (int t = 0; t < 24; ++t) {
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
        ref.options.csv = pattern;
        const std::vector<ReportRow> want = test::whole_run_rows(ref);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(got.size(), pattern ? land_column_names().size() : kLandColumns.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_TRUE(same_float(surface_value(got[i]), surface_value(want[i])))
              << land_column_names()[i] << " at " << row << "," << col << " r " << shape.radius
              << (shape.circle ? " circle" : " square") << ": " << surface_value(got[i]) << " vs "
              << surface_value(want[i]);
          EXPECT_EQ(got[i].absent, want[i].absent) << land_column_names()[i];
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// The class rows of a window equal those of a whole run on the masked copy,
// figure by figure, for the classes asked (codes spread with gaps, so that
// the window renumbers them) and none for a class absent from the window or
// the raster.
TEST(WindowLandscape, ClassRowsEqualWholeRunOnMaskedCopy) {
  const test::WindowParams params[] = {
      {30.0f, 30.0f, false, 0.0f, true, 0.0f, true, 0},
      {30.0f, 60.0f, true, 0.5f, true, 90.0f, true, 8},
      {10.0f, 10.0f, true, 0.3f, false, 25.0f, true, 0},
      {30.0f, 30.0f, true, 0.5f, true, 60.0f, true, 0, 11, 7},
  };
  std::mt19937 rng(2501);
  Sink sink;
  int compared = 0, absent = 0;
  for (const test::WindowParams& w : params) {
    TempDir dir;
    const int rows = 10 + static_cast<int>(rng() % 7);
    const int cols = 10 + static_cast<int>(rng() % 7);
    testkit::TextGrid g = test::random_landscape(rng, rows, cols);
    test::spread_codes(g, w.code_base, w.code_step);
    const std::string image = dir.file("land.raw");
    testkit::write_file(image, testkit::raw16(g));
    RunState whole = test::window_run(dir, image, rows, cols, w, sink.f);
    const std::vector<Cell> codes = test::loaded_codes(whole);
    if (w.weights) read_weight(whole.out, whole.params.wt_file, whole.grid, whole.tables);
    WindowSource source{&whole.params, &whole.tables, &codes, rows, cols};
    const std::vector<int> classes = {w.code_base, w.code_base + 2 * w.code_step,
                                      w.code_base + 4 * w.code_step, w.code_base + 1};
    const bool pattern = w.code_base != 0 || w.bound_wght == 0.5f;
    WindowLandscape engine(source, sink.f, true, classes, pattern);
    for (int t = 0; t < 16; ++t) {
      const int row = static_cast<int>(rng() % rows);
      const int col = static_cast<int>(rng() % cols);
      if (codes[static_cast<std::size_t>(row) * cols + col] < 0) continue;
      const double radius = w.cellsize * (0.5 + static_cast<int>(rng() % 8) * 0.5);
      const WindowShapeCells shape = window_cells(radius, w.cellsize, t % 2 == 1);
      engine.figures(shape, row, col);
      const std::string mpath = dir.file("masked.raw");
      testkit::write_file(mpath, testkit::raw16(test::masked(g, shape, row, col)));
      RunState ref = test::window_run(dir, mpath, rows, cols, w, sink.f);
      ref.options.csv = pattern;
      std::vector<std::vector<ReportRow>> want;
      test::whole_run_rows(ref, classes, &want);
      for (std::size_t c = 0; c < classes.size(); ++c) {
        const std::vector<ReportRow>& got = engine.class_figures(c);
        ASSERT_EQ(got.size(), want[c].size()) << "class " << classes[c];
        if (got.empty())
          ++absent;
        else
          ASSERT_EQ(got.size(), pattern ? class_column_names().size() : kClassFigures);
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_TRUE(same_float(surface_value(got[i]), surface_value(want[c][i])))
              << "class " << classes[c] << " " << class_column_names()[i] << " at " << row << ","
              << col << " r " << shape.radius << ": " << surface_value(got[i]) << " vs "
              << surface_value(want[c][i]);
          EXPECT_EQ(got[i].absent, want[c][i].absent);
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 120);
  EXPECT_GT(absent, 10);
}

// A GeoTIFF read back: size, geotransform, nodata and values.
struct TiffBack {
  int rows = 0, cols = 0;
  bool has_transform = false;
  double transform[6] = {};
  double nodata = 0;
  std::string compression;
  int block_x = 0, block_y = 0;
  std::vector<float> values;
};

TiffBack read_tiff(const std::string& path) {
  GDALAllRegister();
  TiffBack t;
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (!ds) return t;
  t.rows = ds->GetRasterYSize();
  t.cols = ds->GetRasterXSize();
  t.has_transform = ds->GetGeoTransform(t.transform) == CE_None;
  GDALRasterBand* band = ds->GetRasterBand(1);
  t.nodata = band->GetNoDataValue();
  band->GetBlockSize(&t.block_x, &t.block_y);
  const char* c = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
  t.compression = c ? c : "";
  t.values.resize(static_cast<std::size_t>(t.rows) * t.cols);
  if (band->RasterIO(GF_Read, 0, 0, t.cols, t.rows, t.values.data(), t.cols, t.rows, GDT_Float32, 0,
                     0) != CE_None)
    t.values.clear();
  GDALClose(ds);
  return t;
}

TEST(SurfaceTiff, WritesFloatsWithGeoreferenceOfTheSampledGrid) {
  GeoReference geo;
  geo.valid = true;
  geo.transform = {1000.0, 30.0, 0.0, 5000.0, 0.0, -30.0};
  // Step 3: cells 90 m wide, centred on raster cells 0, 3, 6, ...: the
  // corner moves one raster cell up and left.
  const GeoReference g3 = surface_georeference(geo, 3);
  EXPECT_EQ(g3.transform, (std::array<double, 6>{970.0, 90.0, 0.0, 5030.0, 0.0, -90.0}));
  EXPECT_EQ(surface_georeference(geo, 1).transform, geo.transform);
  EXPECT_FALSE(surface_georeference(GeoReference{}, 3).valid);

  TempDir dir;
  const std::vector<float> values = {1.5f, kSurfaceNodata, 0.0f, 3.25f, 7.0f, 1e-3f};
  ASSERT_TRUE(write_surface_tiff(dir.file("s.tif"), 2, 3, values, g3));
  const TiffBack t = read_tiff(dir.file("s.tif"));
  EXPECT_EQ(t.rows, 2);
  EXPECT_EQ(t.cols, 3);
  ASSERT_TRUE(t.has_transform);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.transform[i], g3.transform[static_cast<std::size_t>(i)]);
  EXPECT_EQ(t.nodata, kSurfaceNodata);
  EXPECT_EQ(t.compression, "DEFLATE");
  EXPECT_EQ(t.block_x, 256);  // tiled
  EXPECT_EQ(t.values, values);

  // Without georeference the file has none; a folder that does not exist
  // fails without leaving a file.
  ASSERT_TRUE(write_surface_tiff(dir.file("n.tif"), 2, 3, values, GeoReference{}));
  EXPECT_FALSE(read_tiff(dir.file("n.tif")).has_transform);
  EXPECT_FALSE(write_surface_tiff(dir.file("no/such.tif"), 2, 3, values, geo));
}

// The program writes one surface per index on the sampled grid; its values
// are those of the surfaces computed in-process, and cells that are no class
// cell are nodata.
TEST(WindowProgram, WritesSurfacesOfTheSampledGrid) {
  TempDir dir;
  std::mt19937 rng(77);
  const testkit::TextGrid g = test::random_landscape(rng, 23, 17);
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  const auto r =
      testkit::run(ZELMORA_BIN,
                   {"--threads", "3", "--window", "65", "--window-shape", "circle", "--step", "2",
                    "--indices", "shdi,ED,NP", "l.raw", "out", "30", "30", "4", "23", "17"},
                   dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("... surface written: out.SHDI.tif"), std::string::npos);
  EXPECT_TRUE(testkit::file_exists(dir.file("out.land")));  // the usual run as well

  Sink sink;
  test::WindowParams w;
  RunState whole = test::window_run(dir, dir.file("l.raw"), 23, 17, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, 23, 17};
  whole.options.indices = {"SHDI", "ED", "NP"};
  whole.options.window_radius = 65;
  whole.options.window_shape = WindowShape::circle;
  whole.options.step = 2;
  const SurfacePlan plan = plan_surfaces(whole);
  const Surfaces s = compute_surfaces_literal(source, plan);
  ASSERT_EQ(s.rows, 12);
  ASSERT_EQ(s.cols, 9);
  const char* names[] = {"SHDI", "ED", "NP"};
  for (int k = 0; k < 3; ++k) {
    const TiffBack t = read_tiff(dir.file(std::string("out.") + names[k] + ".tif"));
    ASSERT_EQ(t.rows, 12);
    ASSERT_EQ(t.cols, 9);
    EXPECT_FALSE(t.has_transform);
    EXPECT_EQ(t.values, s.values[static_cast<std::size_t>(k)]) << names[k];
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 9; ++j)
        if (g.cells[static_cast<std::size_t>(2 * i) * 17 + 2 * j] < 0 ||
            g.cells[static_cast<std::size_t>(2 * i) * 17 + 2 * j] == 999) {
          EXPECT_EQ(t.values[static_cast<std::size_t>(i) * 9 + j], kSurfaceNodata);
        }
  }

  const auto bad = testkit::run(
      ZELMORA_BIN,
      {"--window", "60", "--indices", "SHDI,XYZ", "l.raw", "o2", "30", "30", "4", "23", "17"},
      dir.path());
  EXPECT_EQ(bad.status, 255);
  EXPECT_NE(bad.out.find("\nERROR! Unknown landscape index in --indices: XYZ\n"),
            std::string::npos);
  EXPECT_FALSE(testkit::file_exists(dir.file("o2.SHDI.tif")));
  EXPECT_FALSE(testkit::file_exists(dir.file("o2.full")));  // refused before any report

  // A surface that cannot be written fails the run before the work, and no
  // other surface is written; the folder in its way stays.
  ASSERT_EQ(mkdir(dir.file("o3.ED.tif").c_str(), 0755), 0);
  const auto failed = testkit::run(
      ZELMORA_BIN,
      {"--window", "60", "--indices", "SHDI,ED,PD", "l.raw", "o3", "30", "30", "4", "23", "17"},
      dir.path());
  EXPECT_EQ(failed.status, 255);
  EXPECT_NE(failed.out.find("\nERROR! Can not write file: o3.ED.tif\n"), std::string::npos);
  EXPECT_FALSE(testkit::file_exists(dir.file("o3.SHDI.tif")));
  EXPECT_FALSE(testkit::file_exists(dir.file("o3.PD.tif")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("o3.ED.tif")));
  EXPECT_NE(failed.out.find("\nERROR! Can not write file: o3.ED.tif\n"), std::string::npos);
  EXPECT_TRUE(failed.err.ends_with(": Is a directory\n")) << failed.err;
}

// Any number of workers gives the same bytes.
TEST(WindowSurfaces, SameForEveryThreadCount) {
  TempDir dir;
  std::mt19937 rng(5);
  const testkit::TextGrid g = test::random_landscape(rng, 31, 26);
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  Sink sink;
  test::WindowParams w;
  w.weights = true;
  w.prox_dist = 60;
  w.bound_wght = 0.3f;
  w.max_classes = 7;  // every figure computable: "all" takes them all
  RunState whole = test::window_run(dir, dir.file("l.raw"), 31, 26, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  read_weight(whole.out, whole.params.wt_file, whole.grid, whole.tables);
  WindowSource source{&whole.params, &whole.tables, &codes, 31, 26};
  whole.options.indices = {"all"};
  whole.options.window_radius = 100;
  const SurfacePlan plan = plan_surfaces(whole);
  ASSERT_EQ(plan.columns.size(), land_column_names().size());
  const Surfaces one = compute_surfaces(source, plan, Executor(1), nullptr);
  const Surfaces four = compute_surfaces(source, plan, Executor(4), nullptr);
  for (std::size_t k = 0; k < plan.columns.size(); ++k)
    EXPECT_EQ(std::memcmp(one.values[k].data(), four.values[k].data(), one.values[k].size() * 4), 0)
        << land_column_names()[k];
  const Surfaces literal = compute_surfaces_literal(source, plan);
  // The quick pass, too, gives the same bits for any number of workers.
  SurfacePlan counts = plan;
  counts.columns = {0, 3, 8, 34, 43, 44};  // TA, PD, ED, SHDI, IJI, CONTAG
  whole.params.bound_wght = 0.5f;
  const Surfaces q1 = compute_surfaces(source, counts, Executor(1), nullptr);
  const Surfaces q4 = compute_surfaces(source, counts, Executor(4), nullptr);
  const Surfaces ql = compute_surfaces_literal(source, counts);
  for (std::size_t k = 0; k < counts.columns.size(); ++k) {
    EXPECT_EQ(std::memcmp(q1.values[k].data(), q4.values[k].data(), q1.values[k].size() * 4), 0);
    EXPECT_EQ(std::memcmp(q1.values[k].data(), ql.values[k].data(), q1.values[k].size() * 4), 0);
  }
  whole.params.bound_wght = 0.3f;
  // Without a nearest-neighbour figure in the plan the windows leave that
  // stage out; the other figures stay.
  SurfacePlan some = plan;
  some.columns = {1, 14, 19, 34, 44};  // LPI, MSI, TCA, SHDI, CONTAG
  const Surfaces part = compute_surfaces(source, some, Executor(2), nullptr);
  for (std::size_t k = 0; k < some.columns.size(); ++k)
    EXPECT_EQ(part.values[k], one.values[static_cast<std::size_t>(some.columns[k])])
        << land_column_names()[static_cast<std::size_t>(some.columns[k])];
  for (std::size_t k = 0; k < plan.columns.size(); ++k)
    EXPECT_EQ(std::memcmp(one.values[k].data(), literal.values[k].data(), one.values[k].size() * 4),
              0)
        << land_column_names()[k];
}

}  // namespace
}  // namespace zelmora
