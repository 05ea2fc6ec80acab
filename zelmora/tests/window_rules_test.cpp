// The rules of the index surfaces around their figures: which indices a run
// can compute, class surfaces through the program, a radius past the
// raster's diagonal, and threads the system will not start.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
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

std::vector<float> read_values(const std::string& path, int& rows, int& cols) {
  GDALAllRegister();
  std::vector<float> v;
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (!ds) return v;
  rows = ds->GetRasterYSize();
  cols = ds->GetRasterXSize();
  v.resize(static_cast<std::size_t>(rows) * cols);
  if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, cols, rows, v.data(), cols, rows, GDT_Float32,
                                     0, 0) != CE_None)
    v.clear();
  GDALClose(ds);
  return v;
}

// A small raw 16-bit landscape in dir: l.raw, 23 x 17.
testkit::TextGrid small_landscape(const TempDir& dir) {
  std::mt19937 rng(77);
  const testkit::TextGrid g = test::random_landscape(rng, 23, 17);
  testkit::write_file(dir.file("l.raw"), testkit::raw16(g));
  return g;
}

// An index the run's parameters leave without a value anywhere is refused
// by name before anything is written; "all" leaves such indices out and
// says which on standard error.
TEST(WindowRules, IndicesTheRunCanNotComputeAreRefusedByName) {
  TempDir dir;
  small_landscape(dir);
  const std::vector<std::string> raw = {"l.raw", "o", "30", "30", "4", "23", "17"};
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> tail;  // positional arguments after the rows and columns
    const char* message;
  } cases[] = {
      {{"--indices", "SHDI,CWED"},
       {},
       "\nERROR! --indices CWED can not be computed: this run has "
       "no contrast weights (wt_file)\n"},
      {{"--indices", "aWmEcI"},
       {},
       "\nERROR! --indices AWMECI can not be computed: this run has "
       "no contrast weights (wt_file)\n"},
      {{"--indices", "MPI"},
       {},
       "\nERROR! --indices MPI can not be computed: this run has no "
       "proximity distance (prox_dist)\n"},
      {{"--indices", "RPR"},
       {"$", "0"},
       "\nERROR! --indices RPR can not be computed: this run "
       "has no max_classes\n"},
      {{"--indices", "ENN_MD"},
       {"$", "$", "$", "$", "$", "$", "$", "$", "n"},
       "\nERROR! --indices ENN_MD can not be computed: this run has no nearest neighbor "
       "calculations (nndist)\n"},
      {{"--window-class", "2", "--indices", "CA,TECI"},
       {},
       "\nERROR! --indices TECI can not be "
       "computed: this run has no contrast "
       "weights (wt_file)\n"},
      {{"--window-class", "2", "--indices", "CA,XYZ"},
       {},
       "\nERROR! Unknown landscape or class index in --indices: XYZ\n"},
      // A class figure without a class to take it from.
      {{"--indices", "CA"}, {}, "\nERROR! Unknown landscape index in --indices: CA\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--window", "60"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), raw.begin(), raw.end());
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    const auto r = testkit::run(ZELMORA_BIN, args, dir.path());
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(testkit::file_exists(dir.file("o.full"))) << c.message;
  }

  const auto all = testkit::run(
      ZELMORA_BIN,
      {"--window", "60", "--indices", "all", "l.raw", "a", "30", "30", "4", "23", "17"},
      dir.path());
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(all.err,
            "zelmora: --indices all leaves out what this run can not compute: CWED, TECI, MECI, "
            "AWMECI: no contrast weights (wt_file); MPI: no proximity distance (prox_dist); RPR: "
            "no max_classes\n");
  EXPECT_TRUE(testkit::file_exists(dir.file("a.SHDI.tif")));
  EXPECT_TRUE(testkit::file_exists(dir.file("a.PLADJ.tif")));
  EXPECT_TRUE(testkit::file_exists(dir.file("a.MNN.tif")));
  for (const char* left : {"CWED", "TECI", "MECI", "AWMECI", "MPI", "RPR"})
    EXPECT_FALSE(testkit::file_exists(dir.file(std::string("a.") + left + ".tif"))) << left;
}

// --window-class writes out.CODE.INDEX.tif for the class-row figures named,
// and the landscape surfaces of the other names; a class the raster lacks
// is warned about, its counts 0 and the rest nodata.
TEST(WindowRules, ClassSurfacesThroughTheProgram) {
  TempDir dir;
  const testkit::TextGrid g = small_landscape(dir);
  const auto r = testkit::run(
      ZELMORA_BIN,
      {"--window", "65", "--window-class", "2", "--window-class", "9", "--window-class", "2",
       "--indices", "CA,pladj,SHDI,MSI", "l.raw", "out", "30", "30", "4", "23", "17"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "zelmora: warning: --window-class 9: the raster holds no cell of class 9\n");
  Sink sink;
  test::WindowParams w;
  RunState whole = test::window_run(dir, dir.file("l.raw"), 23, 17, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, 23, 17};
  whole.options.indices = {"CA", "pladj", "SHDI", "MSI"};
  whole.options.window_classes = {2, 9, 2};
  whole.options.window_radius = 65;
  const SurfacePlan plan = plan_surfaces(whole);
  ASSERT_EQ(plan.class_codes, (std::vector<int>{2, 9}));
  ASSERT_EQ(plan.surfaces(), 1u + 2u * 3u);  // SHDI; CA, PLADJ, MSI per class
  const Surfaces s = compute_surfaces_literal(source, plan);
  const char* files[] = {"out.SHDI.tif", "out.2.CA.tif",    "out.2.PLADJ.tif", "out.2.MSI.tif",
                         "out.9.CA.tif", "out.9.PLADJ.tif", "out.9.MSI.tif"};
  EXPECT_FALSE(testkit::file_exists(dir.file("out.PLADJ.tif")));
  EXPECT_FALSE(testkit::file_exists(dir.file("out.MSI.tif")));
  for (std::size_t k = 0; k < plan.surfaces(); ++k) {
    EXPECT_EQ(surface_path(dir.file("out"), plan, k), dir.file(files[k]));
    int rows = 0, cols = 0;
    EXPECT_EQ(read_values(dir.file(files[k]), rows, cols), s.values[k]) << files[k];
  }
  // Classes without a class figure to map are warned about.
  const auto none = testkit::run(ZELMORA_BIN,
                                 {"--window", "65", "--window-class", "2", "--indices", "SHDI",
                                  "l.raw", "none", "30", "30", "4", "23", "17"},
                                 dir.path());
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err,
            "zelmora: warning: --window-class maps nothing: --indices names no figure of the class "
            "row (CA, %LAND, PLADJ, ...)\n");
  EXPECT_TRUE(testkit::file_exists(dir.file("none.SHDI.tif")));
  for (std::size_t n = 0; n < codes.size(); ++n) {
    const bool cell = codes[n] >= 0;
    EXPECT_EQ(s.values[4][n], cell ? 0.0f : kSurfaceNodata);  // CA of class 9
    EXPECT_EQ(s.values[6][n], kSurfaceNodata);                // MSI of class 9
    if (cell) {
      EXPECT_GT(s.values[0][n], -1.0f);  // SHDI everywhere
    }
  }
}

// A radius past the raster's diagonal is cut down to it (with a note): every
// window is then the whole raster, measured once, and every value is the
// whole raster's, as the literal windows give it.
TEST(WindowRules, RadiusPastTheDiagonalIsTheWholeRaster) {
  EXPECT_EQ(window_cells(1e9, 30.0f, false, 29).radius, 29);
  EXPECT_EQ(window_cells(1e9, 30.0f, true, 29).half, std::vector<int>(59, 29));
  EXPECT_EQ(window_cells(600, 30.0f, false, 29).radius, 20);

  TempDir dir;
  small_landscape(dir);
  Sink sink;
  test::WindowParams w;
  RunState whole = test::window_run(dir, dir.file("l.raw"), 23, 17, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, 23, 17};
  for (const bool circle : {false, true})
    for (const std::vector<std::string>& names : {std::vector<std::string>{"SHDI", "ED", "PLADJ"},
                                                  std::vector<std::string>{"MSI", "SHDI"}}) {
      whole.options.indices = names;
      whole.options.window_radius = 1e6;
      whole.options.window_shape = circle ? WindowShape::circle : WindowShape::square;
      const SurfacePlan plan = plan_surfaces(whole);
      EXPECT_TRUE(plan.clamped);
      EXPECT_EQ(plan.shape.radius, 29);  // ceil(hypot(23, 17))
      EXPECT_TRUE(covers_raster(plan.shape, 23, 17, 0, 0));
      const Surfaces quick = compute_surfaces(source, plan, Executor(3), nullptr);
      const Surfaces literal = compute_surfaces_literal(source, plan);
      for (std::size_t k = 0; k < plan.surfaces(); ++k)
        EXPECT_EQ(quick.values[k], literal.values[k]) << names[k];
    }
  // A radius within the diagonal is not cut, though some windows cover the
  // raster: those are the raster.
  whole.options.indices = {"MSI"};
  whole.options.window_radius = 400;
  whole.options.window_shape = WindowShape::square;
  const SurfacePlan within = plan_surfaces(whole);
  EXPECT_FALSE(within.clamped);
  EXPECT_EQ(within.shape.radius, 13);
  EXPECT_TRUE(covers_raster(within.shape, 23, 17, 11, 8));
  EXPECT_FALSE(covers_raster(within.shape, 23, 17, 0, 8));
  EXPECT_EQ(compute_surfaces(source, within, Executor(2), nullptr).values,
            compute_surfaces_literal(source, within).values);

  const auto r = testkit::run(
      ZELMORA_BIN,
      {"--window", "1e9", "--indices", "SHDI,MSI", "l.raw", "big", "30", "30", "4", "23", "17"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err,
            "zelmora: --window 1e+09 reaches past the raster's diagonal: every window is the whole "
            "raster (29 cells each way)\n");
  EXPECT_NE(r.out.find("Index surfaces: window of 29 cells each way (square), step 1\n"),
            std::string::npos);
}

// The virtual memory of this process, in bytes.
long long virtual_bytes() {
  long long pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

// Under an address-space limit that leaves no room for most threads'
// stacks, the window stage works on with the threads it has and gives the
// same surfaces; it used to end the process (an uncaught std::system_error).
TEST(WindowRules, ThreadsThatCanNotStartLeaveTheirRowsToTheOthers) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory does not live under an address-space
  // limit.
  GTEST_SKIP() << "not under AddressSanitizer";
#endif
  TempDir dir;
  small_landscape(dir);
  Sink sink;
  test::WindowParams w;
  RunState whole = test::window_run(dir, dir.file("l.raw"), 23, 17, w, sink.f);
  const std::vector<Cell> codes = test::loaded_codes(whole);
  WindowSource source{&whole.params, &whole.tables, &codes, 23, 17};
  SurfacePlan literal_plan, quick_plan;
  literal_plan.columns = {14, 34};  // MSI, SHDI: the stages
  quick_plan.columns = {34, 8};     // SHDI, ED: the quick pass
  for (SurfacePlan* p : {&literal_plan, &quick_plan}) p->shape = window_cells(70, 30.0f, false);
  const Surfaces want_literal = compute_surfaces(source, literal_plan, Executor(1), nullptr);
  const Surfaces want_quick = compute_surfaces(source, quick_plan, Executor(1), nullptr);
  EXPECT_EXIT(
      {
        // Room for this process and some megabytes more, not for 16 stacks.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(virtual_bytes() + (24 << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        // The limit bites: not every one of 16 threads starts.
        {
          std::vector<std::thread> probe;
          bool refused = false;
          for (int t = 0; t < 16 && !refused; ++t) {
            try {
              probe.emplace_back(
                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
            } catch (const std::system_error&) {
              refused = true;
            }
          }
          for (std::thread& t : probe) t.join();
          if (!refused) std::_Exit(2);
        }
        const bool same =
            compute_surfaces(source, literal_plan, Executor(16), nullptr).values ==
                want_literal.values &&
            compute_surfaces(source, quick_plan, Executor(16), nullptr).values == want_quick.values;
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelmora
